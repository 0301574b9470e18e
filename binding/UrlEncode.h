#pragma once
// The application's percent-escape of query values: the same escape as the platform URL's `encode`
// (every byte but ASCII letters, digits and -_.!~*'() as "%" and two upper-case hex digits).

#include <string>

std::string urlEncode(const std::string& text);

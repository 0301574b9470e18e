#include "binding/ConvertToNSDictionary.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/platform/Base.h"

namespace {
namespace Local {

// Where converted members go: under their key in an object, or at the end of an array.
class Container {
 public:
  virtual ~Container() = default;
  // Adds value under key and returns the added element.
  virtual Json::Value& add(const std::string& key, Json::Value value) = 0;
};

class ContainerNSMutableDictionary final : public Container {
 public:
  explicit ContainerNSMutableDictionary(Json::Value& dictionary) : m_dictionary(dictionary) {}
  Json::Value& add(const std::string& key, Json::Value value) override { return m_dictionary[key] = std::move(value); }

 private:
  Json::Value& m_dictionary;
};

class ContainerNSMutableArray final : public Container {
 public:
  explicit ContainerNSMutableArray(Json::Value& array) : m_array(array) {}
  Json::Value& add(const std::string&, Json::Value value) override { return m_array.append(std::move(value)); }

 private:
  Json::Value& m_array;
};

}  // namespace Local

// The shortest "%.*g" text, from six significant digits up, that reads back as the same value.
std::string realText(double value) {
  char text[40];
  for (int precision = 6;; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (precision >= 17 || std::strtod(text, nullptr) == value) return text;
  }
}

void convert(const Json::Value& value, Local::Container& container) {
  const Json::ArrayIndex count = value.size();
  if (count == 0) return;
  const std::vector<std::string> names = value.isArray() ? std::vector<std::string>() : value.getMemberNames();
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    const std::string key = value.isArray() ? std::string() : names.at(i);
    const Json::Value* member = value.isArray() ? &value[i] : value.find(key.data(), key.data() + key.size());
    TESSERA_ASSERT(member != nullptr);
    switch (member->type()) {
      case Json::nullValue:
        break;
      case Json::objectValue: {
        Local::ContainerNSMutableDictionary inner(container.add(key, Json::Value(Json::objectValue)));
        convert(*member, inner);
        break;
      }
      case Json::arrayValue: {
        Local::ContainerNSMutableArray inner(container.add(key, Json::Value(Json::arrayValue)));
        convert(*member, inner);
        break;
      }
      case Json::intValue:
        container.add(key, std::to_string(member->asLargestInt()));
        break;
      case Json::uintValue:
        container.add(key, std::to_string(member->asLargestUInt()));
        break;
      case Json::realValue:
        container.add(key, realText(member->asDouble()));
        break;
      case Json::stringValue:
        container.add(key, member->asString());
        break;
      case Json::booleanValue:
        container.add(key, member->asBool() ? "true" : "false");
        break;
    }
  }
}

}  // namespace

Json::Value convertToNSDictionary(const Json::Value& value) {
  Json::Value dictionary(Json::objectValue);
  Local::ContainerNSMutableDictionary container(dictionary);
  if (value.isObject() || value.isArray()) convert(value, container);
  return dictionary;
}

// farview-session: one headless browsing session against a Farview service, for demonstrations and
// end-to-end checks. Writes one JSON object a line for each event and a summary line last; exits 0
// after a session that ran without failure, 1 after a failure, 2 on a usage error. Standard output
// carries the JSON lines only: the session client's own log lines, which it prints to standard
// output, are sent to standard error.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <string>

#include "device/audio/AudioSession.h"
#include "tools/session-runner/RunnerPlatform.h"
#include "tools/session-runner/SessionRunner.h"

namespace {

const char* const kUsage =
    "usage: farview-session --service URL [--ca FILE] [--email TEXT] [--password TEXT] [--seconds N]\n"
    "                       [--snapshot FILE.png] [--wav FILE.wav] [--video AVC1|THER] [--audio AACP|CELT]\n"
    "                       [--resources DIR]\n"
    "The product key and secret come from FARVIEW_PRODUCT_KEY and FARVIEW_PRODUCT_SECRET.\n"
    "State (the device UID) is kept under $XDG_DATA_HOME/farview.\n";

int usage(const std::string& problem) {
  std::cerr << "farview-session: " << problem << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  farview::runner::RunnerOptions options;
  options.resourceFolder = FARVIEW_RESOURCE_DIR;
  std::string wav;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (i + 1 >= argc) return usage("no value for " + name);
    const std::string value = argv[++i];
    if (name == "--service") {
      options.service = value;
    } else if (name == "--ca") {
      options.caFile = value;
    } else if (name == "--email") {
      options.email = value;
    } else if (name == "--password") {
      options.password = value;
    } else if (name == "--seconds") {
      char* end = nullptr;
      options.seconds = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || !(options.seconds >= 0 && options.seconds <= 86400)) {
        return usage("--seconds takes a number of seconds");
      }
    } else if (name == "--snapshot") {
      options.snapshot = value;
    } else if (name == "--wav") {
      wav = value;
    } else if (name == "--video") {
      options.videoCodec = value;
    } else if (name == "--audio") {
      options.audioCodec = value;
    } else if (name == "--resources") {
      options.resourceFolder = value;
    } else {
      return usage("unknown option " + name);
    }
  }
  if (options.service.empty()) return usage("--service is required");
  const char* key = std::getenv("FARVIEW_PRODUCT_KEY");
  const char* secret = std::getenv("FARVIEW_PRODUCT_SECRET");
  if (key == nullptr || *key == '\0' || secret == nullptr || *secret == '\0') {
    return usage("FARVIEW_PRODUCT_KEY and FARVIEW_PRODUCT_SECRET must be set");
  }
  options.productKey = key;
  options.productSecret = secret;

  // Headless: the sound goes to a WAV file when asked, otherwise nowhere (paced as a device would be).
  farview::device::AudioSession::shared().setOutputRoute(wav.empty() ? farview::device::AudioRoute::null()
                                                                     : farview::device::AudioRoute::wavFile(wav));
  // The events keep the original standard output; everything else printed there goes to standard error.
  std::cout.flush();
  const int eventsFd = dup(STDOUT_FILENO);
  if (eventsFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::cerr << "farview-session: cannot set up standard output" << std::endl;
    return 1;
  }
  __gnu_cxx::stdio_filebuf<char> eventsBuffer(eventsFd, std::ios::out);
  std::ostream events(&eventsBuffer);

  farview::runner::RunnerPlatform& platform = farview::runner::runnerPlatform(options.caFile);
  farview::runner::SessionRunner runner(platform, options, events);
  return runner.run().clean() ? 0 : 1;
}

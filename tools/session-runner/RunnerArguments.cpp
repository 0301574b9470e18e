/*
 * Turns the runner's argument list and environment into checked options. A single pass over the
 * arguments records each option's value; --help and --version end that pass at once. The values
 * are then checked in a fixed order, and the first problem found is the one message returned. Some
 * checks touch the file system: the main bundle, the CA file, the shader files, and the snapshot
 * and WAV paths, which are opened for writing and removed again when the check made them. The
 * product key and secret are read last, from the environment only.
 */
#include "tools/session-runner/RunnerArguments.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "device/LocalFile.h"
#include "device/OutputFile.h"
#include "device/net/CaFile.h"
#include "device/net/UrlParser.h"
#include "device/ui/Bundle.h"

namespace farview::runner {

// Printed for --help. The options it lists are those kKnown accepts, each taking one value, apart
// from --help and --version.
const char* const RUNNER_USAGE =
    "usage: farview-session --service URL [options]\n"
    "  --service URL          the service's base address, https://host[:port] (required)\n"
    "  --ca FILE              a PEM file of an extra CA to trust (a service with a CA of its own)\n"
    "  --email TEXT           the account's e-mail address\n"
    "  --password-file FILE   the account's password: the file's first line (or FARVIEW_PASSWORD)\n"
    "  --password TEXT        the same on the command line, where every local user can read it\n"
    "  --seconds N            how long the session runs after its login (default 10, at most 86400)\n"
    "  --snapshot FILE.png    write the last picture shown\n"
    "  --wav FILE.wav         write the sound played\n"
    "  --video AVC1|THER      the video codec asked for (default AVC1)\n"
    "  --audio AACP|CELT      the audio codec asked for (default AACP)\n"
    "  --resources DIR        the view's shaders and loupe images (default: the program's bundle,\n"
    "                         FARVIEW_BUNDLE or the one installed with it)\n"
    "  --silence-limit S      end the session when the server is silent this long (default and\n"
    "                         at most 10, the engine's own limit; shorter for tests)\n"
    "  --first-picture-limit S  end the session when it showed no picture this long after its\n"
    "                         login (default and at most 20; shorter for tests)\n"
    "  --exchange-limit S     the bound on each whole exchange with the broker (default and at\n"
    "                         most 30; shorter for tests)\n"
    "  --gles2 auto|on|off    draw with OpenGL ES 2 or on the canvas (default FARVIEW_GLES2, else\n"
    "                         auto: the canvas where the OpenGL renderer is a software rasterizer)\n"
    "  --help                 this text\n"
    "  --version              the program's name and version (the bundle's CFBundleVersion)\n"
    "The product key and secret come from FARVIEW_PRODUCT_KEY and FARVIEW_PRODUCT_SECRET.\n"
    "State (the device UID) is kept under $XDG_DATA_HOME/farview.\n"
    "Exit status: 0 a session without failure, 1 a failure, 2 a usage error, 130/143 interrupted\n"
    "(SIGINT/SIGTERM).\n";

namespace {

// A password file holds one line; a file far longer is not one.
constexpr std::size_t kMaxPasswordFileBytes = 64 * 1024;

// Turns an errno value into the system's message, for the text of a failed write check.
std::string errorText(int error) { return std::strerror(error); }

// Whether a file can be written at path: it is opened for appending (made when missing, then removed
// again), so nothing already there changes.
bool checkWritable(const std::string& option, const std::string& path, std::string* problem) {
  // An empty value, such as --snapshot "", is refused here rather than handed to the open call.
  if (path.empty()) {
    *problem = option + " needs a file name";
    return false;
  }
  // Recorded before opening, because the open makes a missing file; only a file that this check
  // itself made is removed afterwards.
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  device::OutputFileFailure failure;
  const int fd = device::openOutputFile(path.c_str(), {true, true, 0644}, &failure);
  if (fd < 0) {
    // When the output helper refused the path itself, its refusal text is shown; otherwise the
    // errno kept in the failure is.
    const char* refusal = device::outputFileRefusal(failure);
    *problem = option + " " + path + ": " +
               (refusal != nullptr ? "it " + std::string(refusal)
                                   : "cannot write there (" + errorText(failure.error) + ")");
    return false;
  }
  ::close(fd);
  // A file that was already there stays as it was; only the empty file made by the check goes.
  if (!existed) ::unlink(path.c_str());
  return true;
}

bool checkCaFile(const std::string& path, std::string* problem) {
  // caFileProblem gives a reason when the file cannot serve as a CA; no value means it can.
  const std::optional<std::string> wrong = device::caFileProblem(path);
  if (wrong) *problem = "--ca " + path + ": " + *wrong;
  return !wrong;
}

bool checkResources(const std::string& folder, std::string* problem) {
  // All three shaders must be present and non-empty; the first one that fails ends the check with
  // its name in the message.
  for (const char* name : {"vertex.glsl", "fragment.glsl", "loupe_fragment.glsl"}) {
    // Its first byte is enough to know it is not empty; the view reads it whole.
    device::LocalFileProblem unread;
    const std::optional<std::string> shader =
        device::readLocalFile(folder + "/" + name, {device::Bundle::kMaxShaderBytes, true, {}, 1}, &unread);
    if (!shader || shader->empty()) {
      *problem = "--resources " + folder + ": no " + name + " there (the view's shaders)";
      // A missing file gets no tail. An empty one adds "is empty", and an unreadable one adds the
      // reader's reason.
      if (shader || !unread.missing) *problem += ": it " + (shader ? std::string("is empty") : unread.reason);
      return false;
    }
  }
  return true;
}

bool checkService(const std::string& service, std::string* problem) {
  const device::ParsedUrl url = device::parseUrl(service);
  if (!url.valid || url.scheme != "https" || url.host.empty() || service.find("://") == std::string::npos) {
    *problem = "--service must be an absolute https address such as https://farview.example.com";
    return false;
  }
  // An '@' anywhere in the text is refused, whatever the parser made of it, as are a parsed user
  // or password.
  if (!url.user.empty() || !url.password.empty() || service.find('@') != std::string::npos) {
    *problem = "--service must not carry a user name or password (use --email and FARVIEW_PASSWORD)";
    return false;
  }
  // Likewise a '#' anywhere in the text is refused, alongside a parsed query.
  if (!url.query.empty() || service.find('#') != std::string::npos) {
    *problem = "--service must be a base address, without a query or fragment";
    return false;
  }
  return true;
}

bool readPasswordFile(const std::string& path, std::string* password, std::string* problem) {
  device::LocalFileProblem unread;
  // Reads at most 64 KiB; a longer file is reported with the reader's reason.
  const std::optional<std::string> text = device::readLocalFile(path, {kMaxPasswordFileBytes, true, {}}, &unread);
  if (!text) {
    *problem = "--password-file " + path + ": it " + unread.reason;
    return false;
  }
  // Only the first line counts: "secret\r\nmore" gives "secret". A file without a newline is taken
  // whole, because find returns npos and substr then keeps everything. An empty file gives an
  // empty password, which is accepted.
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  *password = line;
  return true;
}

bool parseSeconds(const std::string& value, double low, double high, double* seconds) {
  char* end = nullptr;
  const double parsed = std::strtod(value.c_str(), &end);
  // strtod must consume the whole value and give a number within [low, high]. "" fails because
  // nothing was read, "5s" fails on the end check, and the negated comparison also rejects NaN. On
  // failure *seconds is left untouched, so it keeps its default.
  if (end == value.c_str() || *end != '\0' || !(parsed >= low && parsed <= high)) return false;
  *seconds = parsed;
  return true;
}

}  // namespace

std::optional<RunnerArguments> parseArguments(const std::vector<std::string>& arguments,
                                              const Environment& environment, std::string* problem) {
  RunnerArguments parsed;
  RunnerOptions& options = parsed.options;
  // Resources default to the main bundle. --resources replaces that folder, but the bundle itself
  // is still checked below, for the identifier and version.
  const std::filesystem::path mainBundle = device::Bundle::mainFolder();
  options.resourceFolder = mainBundle.string();
  std::optional<std::string> passwordOption;
  std::optional<std::string> passwordFile;
  // FARVIEW_GLES2 is read first, so a --gles2 anywhere on the line overrides it.
  std::optional<std::string> gles2 = environment("FARVIEW_GLES2");
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    // --help or --version ends parsing at once, and later arguments go unchecked. An unknown
    // option or a missing value before it is still an error.
    if (name == "--help" || name == "-h") {
      parsed.help = true;
      return parsed;
    }
    if (name == "--version") {
      parsed.version = true;
      return parsed;
    }
    static const char* const kKnown[] = {"--service", "--ca",    "--email", "--password", "--password-file",
                                         "--seconds", "--snapshot", "--wav", "--video",    "--audio",
                                         "--resources", "--silence-limit", "--first-picture-limit",
                                         "--exchange-limit", "--gles2"};
    bool known = false;
    for (const char* option : kKnown) known = known || name == option;
    if (!known) {
      *problem = "unknown option " + name;
      return std::nullopt;
    }
    // Every known option takes the next argument as its value, even one starting with "--". For
    // example, "--email --seconds" sets the e-mail to "--seconds".
    if (i + 1 >= arguments.size()) {
      *problem = "no value for " + name;
      return std::nullopt;
    }
    const std::string& value = arguments[++i];
    // A repeated option keeps its last value, since each assignment overwrites the one before.
    if (name == "--service") {
      options.service = value;
    } else if (name == "--ca") {
      options.caFile = value;
    } else if (name == "--email") {
      options.email = value;
    } else if (name == "--password") {
      passwordOption = value;
    } else if (name == "--password-file") {
      passwordFile = value;
    } else if (name == "--seconds") {
      if (!parseSeconds(value, 0, 86400, &options.seconds)) {
        *problem = "--seconds takes a number of seconds from 0 to 86400";
        return std::nullopt;
      }
    } else if (name == "--silence-limit") {
      if (!parseSeconds(value, 0.1, RunnerOptions::ENGINE_SILENCE_LIMIT, &options.silenceLimit)) {
        *problem = "--silence-limit takes a number of seconds from 0.1 to 10";
        return std::nullopt;
      }
    } else if (name == "--first-picture-limit") {
      if (!parseSeconds(value, 0.1, RunnerOptions::FIRST_PICTURE_LIMIT, &options.firstPictureLimit)) {
        *problem = "--first-picture-limit takes a number of seconds from 0.1 to 20";
        return std::nullopt;
      }
    } else if (name == "--exchange-limit") {
      // The upper bound is the HTTPS client's default exchange limit, so this option can only
      // shorten it.
      if (!parseSeconds(value, 0.1, device::HttpsClient::kDefaultExchangeLimitSeconds, &options.exchangeLimit)) {
        *problem = "--exchange-limit takes a number of seconds from 0.1 to 30";
        return std::nullopt;
      }
    } else if (name == "--snapshot") {
      options.snapshot = value;
    } else if (name == "--wav") {
      parsed.wav = value;
    } else if (name == "--video") {
      options.videoCodec = value;
    } else if (name == "--audio") {
      options.audioCodec = value;
    } else if (name == "--resources") {
      options.resourceFolder = value;
    } else if (name == "--gles2") {
      gles2 = value;
    }
  }

  // The main bundle gives the device's identifier and version (and, by default, the view's resources).
  if (std::string missing = device::Bundle::folderProblem(mainBundle); !missing.empty()) {
    *problem = std::move(missing);
    return std::nullopt;
  }
  if (options.service.empty()) {
    *problem = "--service is required";
    return std::nullopt;
  }
  if (!checkService(options.service, problem)) return std::nullopt;
  if (options.videoCodec != "AVC1" && options.videoCodec != "THER") {
    *problem = "--video takes AVC1 (H.264) or THER (Theora), not " + options.videoCodec;
    return std::nullopt;
  }
  if (options.audioCodec != "AACP" && options.audioCodec != "CELT") {
    *problem = "--audio takes AACP (AAC) or CELT, not " + options.audioCodec;
    return std::nullopt;
  }
  // An empty value, from either the option or the environment, leaves the mode at Auto.
  if (gles2 && !gles2->empty()) {
    const std::optional<device::Gles2Mode> mode = device::parseGles2Mode(*gles2);
    if (!mode) {
      *problem = "--gles2 (or FARVIEW_GLES2) takes auto, on or off";
      return std::nullopt;
    }
    parsed.gles2 = *mode;
  }
  if (passwordOption && passwordFile) {
    *problem = "--password and --password-file: give one of them";
    return std::nullopt;
  }
  // The file wins over --password, and FARVIEW_PASSWORD is used only when neither option is given.
  // An empty FARVIEW_PASSWORD still sets an empty password.
  if (passwordFile) {
    if (!readPasswordFile(*passwordFile, &options.password, problem)) return std::nullopt;
  } else if (passwordOption) {
    options.password = *passwordOption;
  } else if (const std::optional<std::string> password = environment("FARVIEW_PASSWORD")) {
    options.password = *password;
  }
  if (!options.caFile.empty() && !checkCaFile(options.caFile, problem)) return std::nullopt;
  // The resource folder is always checked, whether it is the default bundle or one given with
  // --resources.
  if (!checkResources(options.resourceFolder, problem)) return std::nullopt;
  if (!options.snapshot.empty() && !checkWritable("--snapshot", options.snapshot, problem)) return std::nullopt;
  if (!parsed.wav.empty() && !checkWritable("--wav", parsed.wav, problem)) return std::nullopt;

  const std::optional<std::string> key = environment("FARVIEW_PRODUCT_KEY");
  const std::optional<std::string> secret = environment("FARVIEW_PRODUCT_SECRET");
  // Both values come only from the environment, and an empty value counts as unset.
  if (!key || key->empty() || !secret || secret->empty()) {
    *problem = "FARVIEW_PRODUCT_KEY and FARVIEW_PRODUCT_SECRET must be set";
    return std::nullopt;
  }
  options.productKey = *key;
  options.productSecret = *secret;
  return parsed;
}

}  // namespace farview::runner

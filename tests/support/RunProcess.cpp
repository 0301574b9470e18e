/*
 * Spawns a program with pipes on its standard input and output, writes all the input, closes it,
 * reads the output until end of file, then reaps the child. Both pipes are close-on-exec, so the
 * child keeps only the duplicated ends. The parent closes its copies of the child's ends, so its
 * read ends once the child exits.
 */
#include "tests/support/RunProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/Loopback.h"

extern char** environ;

namespace farview::test {

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input) {
  ProcessResult result;
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return result;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return result;
  }
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  // posix_spawnp takes mutable char pointers, so they point into the copy in args rather than into
  // argv.
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const bool started = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);

  // Small inputs only: written whole before the output is read. A child that exits without reading
  // them must not end the test with SIGPIPE.
  ignoreSigpipe();
  for (std::size_t written = 0; started && written < input.size();) {
    const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // When the spawn failed, the read above ends at once because no write end is left open, and
  // status stays -1.
  if (!started) return result;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  // A child killed by a signal gets -1, the same as a failed start.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ProcessResult runPython(const std::string& script, const std::vector<std::string>& arguments,
                        const std::string& input) {
  std::vector<std::string> argv = {FARVIEW_PYTHON, "-c", script};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv, input);
}

}  // namespace farview::test

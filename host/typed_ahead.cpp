#include "typed_ahead.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"

namespace {

// Bytes read from the keyboard and not yet used, oldest first: every key
// read and every line entry takes from here before it reads the terminal.
std::string typed_ahead;
bool received = false;

// The variable that hands them over: the descriptor on which the program
// gives back what it leaves, ":", and the bytes in hexadecimal.
constexpr char typed_ahead_variable[] = "KVD_TYPED_AHEAD";
int typed_ahead_return = -1;

void return_typed_ahead() {
  if (typed_ahead_return < 0) return;
  // Never waiting: kvd reads the pipe only once the program has ended. A
  // pipe holds PIPE_BUF bytes in any case.
  fcntl(typed_ahead_return, F_SETFL, O_NONBLOCK);
  std::size_t size = typed_ahead.size() < PIPE_BUF ? typed_ahead.size() : PIPE_BUF;
  if (size > 0 && write(typed_ahead_return, typed_ahead.data(), size) < 0) {
    // kvd has gone; the keys go with it
  }
  close(typed_ahead_return);
  typed_ahead_return = -1;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void receive_typed_ahead() {
  if (received) return;
  received = true;
  const char* value = std::getenv(typed_ahead_variable);
  if (value == nullptr) return;
  std::string text = value;
  unsetenv(typed_ahead_variable);  // for this program only
  std::size_t colon = text.find(':');
  int fd = colon == std::string::npos ? -1 : std::atoi(text.substr(0, colon).c_str());
  struct stat pipe_status;
  if (fd < 3 || fstat(fd, &pipe_status) != 0 || !S_ISFIFO(pipe_status.st_mode)) return;
  std::string bytes;
  for (std::size_t i = colon + 1; i + 1 < text.size(); i += 2) {
    int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) break;
    bytes += static_cast<char>(high << 4 | low);
  }
  // The keys kvd handed over come before anything read here.
  typed_ahead = bytes + typed_ahead;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  typed_ahead_return = fd;
  std::atexit(return_typed_ahead);
}

bool read_byte(unsigned char& b) {
  for (;;) {
    ssize_t got = read(0, &b, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

std::string& keys_typed_ahead() {
  receive_typed_ahead();
  return typed_ahead;
}

bool next_byte(unsigned char& b) {
  std::string& ahead = keys_typed_ahead();
  if (ahead.empty()) return read_byte(b);
  b = static_cast<unsigned char>(ahead.front());
  ahead.erase(0, 1);
  return true;
}

bool next_byte_soon(unsigned char& b, int wait_ms) {
  if (!keys_typed_ahead().empty()) return next_byte(b);
  pollfd keyboard{0, POLLIN, 0};
  for (;;) {
    int ready = poll(&keyboard, 1, wait_ms);
    if (ready > 0) return read_byte(b);
    if (ready < 0 && errno == EINTR) continue;
    return false;
  }
}

void give_back(unsigned char b) {
  std::string& ahead = keys_typed_ahead();
  ahead.insert(ahead.begin(), static_cast<char>(b));
}

TypedAheadHandOver typed_ahead_hand_over() {
  TypedAheadHandOver hand_over;
  // Keys handed to this program are its own to pass on.
  std::string& ahead = keys_typed_ahead();
  if (ahead.empty()) return hand_over;
  int ends[2];
  if (pipe(ends) != 0) return hand_over;
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);  // the write end goes to the program
  static const char digits[] = "0123456789abcdef";
  std::string value = std::to_string(ends[1]) + ":";
  for (char c : ahead) {
    value += digits[static_cast<unsigned char>(c) >> 4];
    value += digits[static_cast<unsigned char>(c) & 15];
  }
  setenv(typed_ahead_variable, value.c_str(), 1);
  hand_over.kept = ahead;
  ahead.clear();
  hand_over.from = ends[0];
  hand_over.to = ends[1];
  return hand_over;
}

void typed_ahead_take_back(TypedAheadHandOver& hand_over, bool started) {
  if (hand_over.from < 0) return;
  unsetenv(typed_ahead_variable);
  close(hand_over.to);
  std::string left;
  char chunk[512];
  for (;;) {
    ssize_t got = read(hand_over.from, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    left.append(chunk, static_cast<std::size_t>(got));
  }
  close(hand_over.from);
  std::string& ahead = keys_typed_ahead();
  ahead = (started ? left : hand_over.kept) + ahead;
  hand_over = TypedAheadHandOver{};
}

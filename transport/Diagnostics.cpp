// The diagnostics log: its settings from the environment, its target and its lines.
#include "transport/Diagnostics.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "ZantuVextText.h"

namespace diag {

namespace {

int Target = -1;        // file descriptor; set once by Start
char Library[32] = "";  // "ordergate", "quotegate", or the program's name when linked statically

// The name of the shared object (or program) this code is part of: "libordergate.so.1" -> "ordergate".
void FindLibraryName() {
    Dl_info info{};
    std::string name = "kdx";
    if (dladdr(reinterpret_cast<void*>(&FindLibraryName), &info) != 0 && info.dli_fname != nullptr) {
        name = info.dli_fname;
        name = name.substr(name.find_last_of('/') + 1);
        if (name.rfind("lib", 0) == 0) name = name.substr(3);
        name = name.substr(0, name.find(".so"));
    }
    std::snprintf(Library, sizeof Library, "%s", name.c_str());
}

// A value meant to switch the log on ("1", "yes", "on", "true"), which would otherwise become a file
// of that name in the working folder.
bool LooksLikeFlag(const char* value) {
    if (std::strspn(value, "0123456789") == std::strlen(value)) return true;
    for (const char* word : {"yes", "no", "on", "off", "true", "false", "y", "n"})
        if (strcasecmp(value, word) == 0) return true;
    return false;
}

// The log cannot start: one line on stderr, since there is no log to say it in.
void Refuse(const char* value, const char* why) {
    std::fprintf(stderr, "%s: KDX_DIAG=%s: %s; diagnostics log off\n", Library, value, why);
}

}  // namespace

void Start() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* target = std::getenv("KDX_DIAG");
        if (target == nullptr || *target == '\0') return;
        FindLibraryName();
        if (LooksLikeFlag(target)) {
            Refuse(target, "takes \"stderr\" or the path of a file");
            return;
        }
        Target = std::strcmp(target, "stderr") == 0
                     ? STDERR_FILENO
                     : ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (Target < 0) {
            Refuse(target, std::strerror(errno));
            return;
        }
        const char* level = std::getenv("KDX_DIAG_LEVEL");
        CurrentLevel.store(level != nullptr && std::atoi(level) >= Packages ? Packages : Events);
        Write("diagnostics on (level %d)", CurrentLevel.load());
    });
}

void Write(const char* format, ...) {
    char line[1024];
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    size_t length = std::strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S", &local);
    length += static_cast<size_t>(
        std::snprintf(line + length, sizeof line - length, ".%03ld %s ", millis, Library));
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(line + length, sizeof line - length - 1, format, arguments);
    va_end(arguments);
    if (written > 0) length += std::min(static_cast<size_t>(written), sizeof line - length - 2);
    line[length++] = '\n';
    // One write per line: lines of several threads and of both libraries do not interleave.
    (void)!::write(Target, line, length);
}

void LoginResult(int code, const char* gbkText, size_t width) {
    if (code == 0) {
        Write("login accepted");
    } else {
        Write("login refused: %d %s", code, ZantuVextText::Utf8(gbkText, width).c_str());
    }
}

void Package(const char* direction, uint16_t serviceNo, int32_t requestId, uint32_t length,
             const char* serviceName) {
    Write("%s service %u%s%s request %d, %u bytes", direction, serviceNo, serviceName != nullptr ? " " : "",
          serviceName != nullptr ? serviceName : "", requestId, length);
}

void FrontNotAdded(const char* address) {
    Write("AddFront(\"%.64s\"): no host:port after the scheme; not added", address != nullptr ? address : "");
}

void NoCallbackObject() {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        Write("a reply arrived while no callback object is registered: dropped, like all until SetSpi");
}

void LogCallbackException(const char* where, const char* what) {
    if (On()) Write("%s threw: %s; the library goes on", where, what != nullptr ? what : "");
}

}  // namespace diag

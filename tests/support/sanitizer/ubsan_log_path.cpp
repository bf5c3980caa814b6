// Linked into every library and program of the sanitizer build. GCC's UndefinedBehaviorSanitizer
// runtime keeps its own report file beside AddressSanitizer's and never applies the log_path of
// UBSAN_OPTIONS: its reports would go to standard error, which a test may keep to itself or drop.
// Its own copy of the report path is set here, from that option.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

__attribute__((constructor)) void sendUndefinedBehaviorReportsToTheLogPath() {
    const char *options = std::getenv("UBSAN_OPTIONS");
    if (!options)
        return;
    // The last log_path wins, as in the runtime's own option parsing.
    const char *found = nullptr;
    for (const char *at = std::strstr(options, "log_path="); at;
         at = std::strstr(at + 1, "log_path="))
        if (at == options || at[-1] == ':' || at[-1] == ' ' || at[-1] == ',')
            found = at + std::strlen("log_path=");
    if (!found)
        return;
    const std::string path(found, std::strcspn(found, ": ,"));
    void *runtime = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!runtime)
        return;
    using SetReportPath = void (*)(const char *);
    if (auto set = reinterpret_cast<SetReportPath>(dlsym(runtime, "__sanitizer_set_report_path")))
        set(path.c_str());
    dlclose(runtime);
}

} // namespace

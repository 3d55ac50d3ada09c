// The program's executable: it loads no toolkit, only the C library. It answers a lone --version
// itself, as the program would, and hands every other command line to the program's modules,
// beside it (in the build tree) or in its library folder (as installed): first the one on the
// toolkit's core alone (LeanMain.cpp), then, where that hands it over, the whole program.
// Loading the toolkit, the GL and the libraries the modes use takes far longer than the answer.

#include "app/HandOver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

using TProgramMain = int (*)(int, char**);

// The names the command line reads as --version, alone: long, single-dash long, short.
bool AsksVersionAlone(int argc, char** argv) {
    if (argc != 2) return false;
    for (const char* name : {"--version", "-version", "-v"})
        if (std::strcmp(argv[1], name) == 0) return true;
    return false;
}

// The program names itself by the last part of the path it was started by; a name that is
// not plain printable ASCII is left to the program, which reads it in the locale's encoding.
const char* PlainName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (*name == '\0') return nullptr;
    for (const char* c = name; *c != '\0'; ++c)
        if (*c < 0x20 || *c > 0x7e) return nullptr;
    return name;
}

// The whole answer written, or false with nothing more done: an output that cannot take it is
// reported by the program, in its words.
bool AnswerVersion(const char* name) {
    char text[PATH_MAX + 64];
    const int length = std::snprintf(text, sizeof text, "%s %s\n", name, KOBERAN_VERSION);
    if (length <= 0 || std::size_t(length) >= sizeof text) return false;
    std::size_t written = 0;
    while (written < std::size_t(length)) {
        const ssize_t step = ::write(STDOUT_FILENO, text + written, std::size_t(length) - written);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) return false;
        written += std::size_t(step);
    }
    return true;
}

// The folder of this executable, with its trailing slash.
bool OwnFolder(char (&folder)[PATH_MAX]) {
    const ssize_t length = ::readlink("/proc/self/exe", folder, sizeof folder - 1);
    if (length <= 0) return false;
    folder[length] = '\0';
    char* slash = std::strrchr(folder, '/');
    if (!slash) return false;
    slash[1] = '\0';
    return true;
}

// The command line speaks Russian to a Russian locale, read as the toolkit reads it.
bool RussianLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || *value == '\0') continue;
        return std::strncmp(value, "ru", 2) == 0 && std::strchr("_.@", value[2]) != nullptr;
    }
    return false;
}

void Complain(const char* self, const char* russian, const char* english, const char* detail) {
    std::fprintf(stderr, "%s: %s: %s\n", self, RussianLocale() ? russian : english, detail);
}

// One of the program's modules, by its name beside this executable or as installed.
TProgramMain LoadModule(const char* self, const char* beside, const char* installed,
                        const char* entryName) {
    char folder[PATH_MAX];
    if (!OwnFolder(folder)) {
        Complain(self, "не найдена папка программы", "the program's folder is not found",
                 std::strerror(errno));
        return nullptr;
    }
    for (const char* place : {beside, installed}) {
        char path[PATH_MAX * 2];
        std::snprintf(path, sizeof path, "%s%s", folder, place);
        if (::access(path, F_OK) != 0) continue;
        void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        auto* entry = module ? reinterpret_cast<TProgramMain>(::dlsym(module, entryName)) : nullptr;
        if (entry) return entry;
        const char* why = ::dlerror();
        // The libraries' segments are mapped as the module loads: under a limit on the address
        // space, that is the program's "Out of memory.", as anywhere after the start.
        if (why && (std::strstr(why, "failed to map segment") ||
                    std::strstr(why, "Cannot allocate memory")))
            std::fprintf(stderr, "%s: %s\n", self,
                         RussianLocale() ? "Недостаточно памяти." : "Out of memory.");
        else
            Complain(self, "модуль программы не загружается", "the program's module does not load",
                     why ? why : "");
        return nullptr;
    }
    char path[PATH_MAX * 2];
    std::snprintf(path, sizeof path, "%s%s", folder, installed);
    Complain(self, "нет модуля программы", "the program's module is missing", path);
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const char* name = argc > 0 ? PlainName(argv[0]) : nullptr;
    if (name && AsksVersionAlone(argc, argv) && AnswerVersion(name)) return 0;
    // Named in messages as the program names itself.
    const char* self = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    const char* named = self ? self + 1 : (argc > 0 && *argv[0] ? argv[0] : "koberan3d");
    // The module on the toolkit's core alone first: it answers the help and the usage errors,
    // and exports a raster; it hands the rest over, having said and written nothing.
    const TProgramMain lean =
        LoadModule(named, KOBERAN_LEAN_BESIDE, KOBERAN_LEAN_INSTALLED, "KoberanLeanMain");
    if (!lean) return 1;
    const int status = lean(argc, argv);
    if (status != HandOverStatus) return status;
    const TProgramMain program =
        LoadModule(named, KOBERAN_MODULE_BESIDE, KOBERAN_MODULE_INSTALLED, "KoberanProgramMain");
    return program ? program(argc, argv) : 1;
}

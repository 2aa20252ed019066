// The real application programs on a private X server: the names of the server's windows, and a child
// program ended by its pid.
#pragma once

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace lvtest {

// Window names of an X display, read through libX11 bound at run time.
class TWindowNames {
public:
    // Loads libX11.so.6 with dlopen at run time and resolves six functions. The display is opened
    // only when all six resolved, because the destructor calls close_ and Names calls the others
    // whenever FDisplay is set; otherwise FDisplay stays null and Ready() reports false.
    explicit TWindowNames(const std::string& display) {
        FLib = ::dlopen("libX11.so.6", RTLD_NOW);
        if (!FLib) {
            return;
        }
        open_ = reinterpret_cast<OpenFn>(::dlsym(FLib, "XOpenDisplay"));
        close_ = reinterpret_cast<CloseFn>(::dlsym(FLib, "XCloseDisplay"));
        query_ = reinterpret_cast<QueryFn>(::dlsym(FLib, "XQueryTree"));
        fetch_ = reinterpret_cast<FetchFn>(::dlsym(FLib, "XFetchName"));
        free_ = reinterpret_cast<FreeFn>(::dlsym(FLib, "XFree"));
        root_ = reinterpret_cast<RootFn>(::dlsym(FLib, "XDefaultRootWindow"));
        if (open_ && close_ && query_ && fetch_ && free_ && root_) {
            FDisplay = open_(display.c_str());
        }
    }
    // The display is closed before dlclose, because close_ points into the library's code.
    ~TWindowNames() {
        if (FDisplay) {
            close_(FDisplay);
        }
        if (FLib) {
            ::dlclose(FLib);
        }
    }
    TWindowNames(const TWindowNames&) = delete;
    TWindowNames& operator=(const TWindowNames&) = delete;

    bool Ready() const { return FDisplay != nullptr; }
    // Precondition is Ready(): root_ and FDisplay are used unchecked. Names come depth first, each
    // window before its children.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        Walk(root_(FDisplay), names, 0);
        return names;
    }

private:
    using Window = unsigned long;
    using OpenFn = void* (*)(const char*);
    using CloseFn = int (*)(void*);
    using QueryFn = int (*)(void*, Window, Window*, Window*, Window**, unsigned*);
    using FetchFn = int (*)(void*, Window, char**);
    using FreeFn = int (*)(void*);
    using RootFn = Window (*)(void*);

    // XFetchName gives a string that must be released with XFree. Children are listed only above
    // depth 3, so the root (0) and windows down to depth 3 are named. For example, in root(0),
    // frame(1), client(2), inner(3), the inner window is named but its children are never queried.
    void Walk(Window w, std::vector<std::string>& names, int depth) {
        char* name = nullptr;
        if (fetch_(FDisplay, w, &name) && name) {
            names.emplace_back(name);
            free_(name);
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (depth < 3 && query_(FDisplay, w, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                Walk(children[i], names, depth + 1);
            }
            // The child list can be null when count is zero, so XFree runs only on a list that was
            // returned.
            if (children) {
                free_(children);
            }
        }
    }

    void* FLib = nullptr;
    void* FDisplay = nullptr;
    OpenFn open_ = nullptr;
    CloseFn close_ = nullptr;
    QueryFn query_ = nullptr;
    FetchFn fetch_ = nullptr;
    FreeFn free_ = nullptr;
    RootFn root_ = nullptr;
};

// A child program, ended by its pid when destroyed.
class TChild {
public:
    // In the child, builds a null-terminated argv of pointers into the copied strings and calls
    // execv, which does not search PATH, so argv[0] must be a path. A failed exec ends with
    // _exit(127), which skips the parent's atexit handlers and destructors. A failed fork leaves
    // FPid at -1.
    explicit TChild(const std::vector<std::string>& argv) {
        FPid = ::fork();
        if (FPid == 0) {
            std::vector<char*> args;
            for (const std::string& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    // Sends SIGTERM, then polls up to 100 times at 50 ms (about 5 s) for the child to end and be
    // reaped. Only then does it send SIGKILL and wait blocking, so no zombie is left.
    ~TChild() {
        if (FPid <= 0) {
            return;
        }
        ::kill(FPid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    // WNOHANG returns 0 while the child lives. Once it has ended, the call reaps it and Running
    // returns false.
    bool Running() const { return FPid > 0 && ::waitpid(FPid, nullptr, WNOHANG) == 0; }

private:
    pid_t FPid = -1;
};

} // namespace lvtest

// The log library, as reVaduzor uses it: construct, storage, then operator() + Write pairs,
// then destroy. Write may be called from several threads at once.
#pragma once

#if defined(_WIN32)
#  if defined(KULOG_BUILDING)
#    define KULOG_API __declspec(dllexport)
#  else
#    define KULOG_API __declspec(dllimport)
#  endif
#else
#  define KULOG_API __attribute__((visibility("default")))
#endif

class KULOG_API CKULog {
public:
    enum Lvl : int {
        LvlError = 1,
        LvlWarning = 4,
        LvlInfo = 16,
        LvlDebug = 32,
        LvlTrace = 64,
    };

    CKULog();
    ~CKULog();
    CKULog(const CKULog&) = delete;
    CKULog& operator=(const CKULog&) = delete;

    // Records later lines in folder (created when missing) under family and module. keepExisting
    // appends to an earlier log rather than starting it anew; echo mirrors lines to stderr.
    void storage(const char* folder, const char* family, const char* module, bool keepExisting,
                 bool echo);
    // Selects the level of the next Write.
    CKULog& operator()(Lvl level);
    // printf-style; the line is on disk when Write returns.
    void Write(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

private:
    struct State;
    State* state_;
};

// What a step of the run gives back when it can end the run. Steps never end the process
// themselves: they log what went wrong and return a Result; only the run's top (the entry point
// and the extraction flow) turns a Result into the process's exit status.
#pragma once

// Every way a step can end the run, with the exit status it stands for.
enum class ResultCode {
    kOk,                          // the step did its work; the run goes on
    kFailed,                      // a failure that ends the run, already logged: status 1
    kLaunchPropertiesUnwritable,  // the Java side's properties file cannot be written: status 99
    kRunOver,                     // the launch step handed over to a child: its own status
};

struct [[nodiscard]] Result {
    ResultCode code = ResultCode::kOk;
    int status = 0;  // the exit status of kRunOver

    bool ok() const { return code == ResultCode::kOk; }
    bool operator==(const Result& other) const {
        return code == other.code && status == other.status;
    }
    bool operator!=(const Result& other) const { return !(*this == other); }

    static Result Ok() { return {}; }
    static Result Failed() { return {ResultCode::kFailed, 0}; }
    static Result LaunchPropertiesUnwritable() {
        return {ResultCode::kLaunchPropertiesUnwritable, 0};
    }
    static Result RunOver(int status) { return {ResultCode::kRunOver, status}; }
};

// The process's exit status for a run that ends with `result` (0 for kOk).
inline int ExitStatusOf(Result result) {
    switch (result.code) {
        case ResultCode::kOk:
            return 0;
        case ResultCode::kFailed:
            return 1;
        case ResultCode::kLaunchPropertiesUnwritable:
            return 99;
        case ResultCode::kRunOver:
            return result.status;
    }
    return 1;
}

// Returns `expression`'s Result from the calling function unless it is kOk.
#define BV_RETURN_IF_FAILED(expression)         \
    do {                                        \
        const Result bv_result_ = (expression); \
        if (!bv_result_.ok())                   \
            return bv_result_;                  \
    } while (0)

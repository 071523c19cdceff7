#include "matfile/mat_file.h"

#include <matio.h>

#include "mat_layout_check.h"
#include "mat_value_count.h"
#include "velmoran_common/message_sink.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

struct MATFile {
    mat_t* mat;
};

struct mxArray {
    matvar_t* var;
};

namespace {

std::atomic<MessageSink*> messageSink{nullptr};

// The boundary of a call that makes anything: an exception gives null and one message.
template <typename Call>
auto Guarded(const char* what, Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            ShowMessageThrough(messageSink.load(), FailureMessageText(failure, what), MessageSeverity::Error);
        } catch (...) {
            // Not even the message could be made: the null result has to say it alone.
        }
        return nullptr;
    }
}

// Hands a variable matio made to the caller; matio's release when that fails.
mxArray* Wrapped(matvar_t* var) {
    try {
        return new mxArray{var};
    } catch (...) {
        Mat_VarFree(var);
        throw;
    }
}

// Says that a variable's data holds fewer values than its sizes claim; nothing more can be said when
// even the message cannot be made.
void ReportMissingValues(const matvar_t& var) noexcept {
    try {
        std::string size;
        for (int d = 0; var.dims != nullptr && d < var.rank; ++d)
            size += (d == 0 ? "" : " x ") + std::to_string(var.dims[d]);
        const size_t valuesHeld = var.data == nullptr ? 0 : var.nbytes / sizeof(double);
        ShowMessageThrough(messageSink.load(),
                           "The MAT-file variable \"" + std::string(var.name != nullptr ? var.name : "") +
                               "\" claims a size of " + (size.empty() ? std::string("1") : size) + " but holds " +
                               std::to_string(valuesHeld) + " values; it is not read.",
                           MessageSeverity::Error);
    } catch (...) {
    }
}

}  // namespace

void matSetMessageSink(MessageSink* sink) { messageSink.store(sink); }

MATFile* matOpen(const char* path, const char* mode) {
    return Guarded("open the MAT file", [&]() -> MATFile* {
        if (path == nullptr || mode == nullptr || std::strcmp(mode, "r") != 0) return nullptr;
        if (!MatFileLayoutFits(path)) return nullptr;
        mat_t* mat = Mat_Open(path, MAT_ACC_RDONLY);
        if (mat == nullptr) return nullptr;
        try {
            return new MATFile{mat};
        } catch (...) {
            Mat_Close(mat);
            throw;
        }
    });
}

mxArray* matGetVariable(MATFile* file, const char* name) {
    return Guarded("read the MAT-file variable", [&]() -> mxArray* {
        if (file == nullptr || name == nullptr) return nullptr;
        matvar_t* var = Mat_VarRead(file->mat, name);
        if (var == nullptr) return nullptr;
        return Wrapped(var);
    });
}

double* mxGetData(const mxArray* variable) {
    if (variable == nullptr) return nullptr;
    const matvar_t* var = variable->var;
    if (var->class_type != MAT_C_DOUBLE || var->isComplex) return nullptr;
    // matio keeps the sizes the file states beside the bytes it read: the values go out only when
    // the data holds every one of them, so no caller reads past its end.
    if (!DataHoldsClaimedValues(var->dims, var->rank, var->data == nullptr ? 0 : var->nbytes, sizeof(double))) {
        ReportMissingValues(*var);
        return nullptr;
    }
    if (var->data == nullptr) return nullptr;  // an empty variable
    return static_cast<double*>(var->data);
}

size_t mxGetM(const mxArray* variable) {
    if (variable == nullptr || variable->var->rank < 1) return 0;
    return variable->var->dims[0];
}

size_t mxGetN(const mxArray* variable) {
    if (variable == nullptr || variable->var->rank < 2) return 0;
    size_t n = 1;
    for (int d = 1; d < variable->var->rank; ++d) n *= variable->var->dims[d];
    return n;
}

size_t mxGetNumberOfDimensions(const mxArray* variable) {
    if (variable == nullptr || variable->var->rank < 0) return 0;
    return static_cast<size_t>(variable->var->rank);
}

const size_t* mxGetDimensions(const mxArray* variable) {
    if (variable == nullptr) return nullptr;
    return variable->var->dims;
}

mxArray* mxGetField(const mxArray* variable, size_t index, const char* name) {
    return Guarded("read the MAT-file field", [&]() -> mxArray* {
        if (variable == nullptr || name == nullptr || variable->var->class_type != MAT_C_STRUCT) return nullptr;
        matvar_t* field = Mat_VarGetStructFieldByName(variable->var, name, index);
        if (field == nullptr) return nullptr;
        // The field belongs to its struct; the caller gets its own deep copy to release.
        matvar_t* copy = Mat_VarDuplicate(field, 1);
        if (copy == nullptr) return nullptr;
        return Wrapped(copy);
    });
}

void mxFree(mxArray* variable) {
    if (variable == nullptr) return;
    Mat_VarFree(variable->var);
    delete variable;
}

int matClose(MATFile* file) {
    if (file == nullptr) return EOF;
    Mat_Close(file->mat);
    delete file;
    return 0;
}

#include "matfile/mat_file.h"

#include <matio.h>

#include "mat_layout_check.h"
#include "velmoran_common/message_sink.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>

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
    if (var->class_type != MAT_C_DOUBLE || var->isComplex || var->data == nullptr) return nullptr;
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

#include "matfile/mat_file.h"

#include <matio.h>

#include "mat_layout_check.h"

#include <cstdio>
#include <cstring>

struct MATFile {
    mat_t* mat;
};

struct mxArray {
    matvar_t* var;
};

MATFile* matOpen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr || std::strcmp(mode, "r") != 0) return nullptr;
    if (!MatFileLayoutFits(path)) return nullptr;
    mat_t* mat = Mat_Open(path, MAT_ACC_RDONLY);
    if (mat == nullptr) return nullptr;
    return new MATFile{mat};
}

mxArray* matGetVariable(MATFile* file, const char* name) {
    if (file == nullptr || name == nullptr) return nullptr;
    matvar_t* var = Mat_VarRead(file->mat, name);
    if (var == nullptr) return nullptr;
    return new mxArray{var};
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
    if (variable == nullptr || name == nullptr || variable->var->class_type != MAT_C_STRUCT) return nullptr;
    matvar_t* field = Mat_VarGetStructFieldByName(variable->var, name, index);
    if (field == nullptr) return nullptr;
    // The field belongs to its struct; the caller gets its own deep copy to release.
    matvar_t* copy = Mat_VarDuplicate(field, 1);
    if (copy == nullptr) return nullptr;
    return new mxArray{copy};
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

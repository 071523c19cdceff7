#pragma once
// The MAT-file calls of the processing library, on matio: open a file for reading, read one
// variable, look at its doubles and size, release the variable, close the file.
//
// Every call accepts null and returns null / 0 for it, so a file that could not be opened or a
// variable that is missing never leads to a crash further down.

#include <cstddef>

class MessageSink;
struct MATFile;   // an open MAT file
struct mxArray;   // one variable read from it, owned by the caller until mxFree

// Where a call stopped by an exception reports. matOpen, matGetVariable and mxGetField stop an
// exception at their boundary, running out of memory above all: they return null and give one
// message, "Not enough memory to <what>." (or "Could not <what>: <reason>."), through this sink
// (standard error when none is set), and leave nothing allocated. One sink for the process; null
// removes it.
void matSetMessageSink(MessageSink* sink);

// Opens a MAT file (levels 4, 5 and, when matio was built with HDF5, 7.3). Only mode "r" is
// supported. Returns null when the file cannot be opened or is not a MAT file, or when one of its
// records claims more bytes than the file holds (mat_layout_check.h; checked before matio
// allocates them). path is UTF-8.
MATFile* matOpen(const char* path, const char* mode);

// Reads the variable `name`. Returns null for a null file or a missing variable.
mxArray* matGetVariable(MATFile* file, const char* name);

// The variable's values as doubles in column-major order, or null when the variable is not a real
// double array or is null (an empty variable may give either). A variable whose data holds fewer
// values than its sizes claim (mxGetDimensions; a damaged file can say 4 x 4 and give no data) also
// gives null, and one message naming it through the sink of matSetMessageSink: whenever values are
// given, all of them are there.
double* mxGetData(const mxArray* variable);

// Rows and columns of a two-dimensional variable (for more dimensions, N is the product of the
// others); 0 for null.
size_t mxGetM(const mxArray* variable);
size_t mxGetN(const mxArray* variable);

// The number of dimensions of a variable (at least 2 for an array) and its size along each;
// 0 / null for null. The sizes belong to the variable.
size_t mxGetNumberOfDimensions(const mxArray* variable);
const size_t* mxGetDimensions(const mxArray* variable);

// A copy of the field `name` of element `index` (0-based) of a struct variable, owned by the caller
// until mxFree; null when the variable is not a struct, the element or the field is missing.
mxArray* mxGetField(const mxArray* variable, size_t index, const char* name);

// Releases a variable and its values (with matio's own release), so nothing of it leaks.
void mxFree(mxArray* variable);

// Closes the file. Returns 0, or EOF (-1) for null.
int matClose(MATFile* file);

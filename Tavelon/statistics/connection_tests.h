#pragma once
// The two stages of the tests of connection matrices across subjects.
//
// Connection stage: each subject's directed connections (PBCONNPR records, i * n + j from region i
// to region j) are thresholded on their own p values with the corrected threshold over that
// subject's present p values (100000 marks an absent one); surviving weights are kept, 0 elsewhere.
// Group stage: per group and cell, a one-sample t test of the kept weights against zero across the
// group's subjects (Student 1908; the two-sided p of TTestPValue), corrected over the group's tests.

#include <initializer_list>
#include <vector>

#include "tavelon/tavelon_records.h"
#include "velmoran_common/records.h"

namespace tavelon {

// Output keeps row = source region; Input stores the transpose (row = target region).
enum class Orientation { Output, Input };

// Where each group's subjects lie in a stack: group g from subject first[g], size[g] subjects
// (negative sizes count as 0).
struct GroupLayout {
    int first[4];
    int size[4];
    int total;
};
GroupLayout GroupLayoutOf(const CORRECTPAR& settings);

// The stack indexes of the subjects of the groups listed, each group's own subjects in order.
std::vector<int> SubjectsOfGroups(const GroupLayout& layout, std::initializer_list<int> groups);

// Connection stage of one n x n matrix into result (n * n floats, written whole). type 0 tests the
// synchronous and then the asynchronous pair into the same cell (where both pass the asynchronous
// weight stands), 1 the synchronous, 2 the asynchronous; another type keeps nothing. Returns the
// threshold used (-1 when nothing could pass).
float ConnectionStageMatrix(const PBCONNPR* matrix, int n, int type, int method, float alpha, Orientation orientation,
                            float* result);

// Connection stage of the listed subjects of a stack: subject subjects[k] into result + k * n * n.
void ConnectionStage(const PBCONNPR* stack, int n, int type, int method, float alpha, Orientation orientation,
                     const std::vector<int>& subjects, float* result);

// Group stage over stage values (subject s's n * n matrix at stage + s * n * n). For each group g
// with slotOfGroup[g] >= 0, the t of every cell whose p passes the group's corrected threshold goes
// to slots + slotOfGroup[g] * n * n (other cells of that slot are left as they are). A cell is
// tested when the group has at least two subjects, one of them kept a value in it and their values
// are not all equal (no variance, no statistic); the correction counts exactly these tests.
// A reference value other than 0 is subtracted from the mean of every cell whose standard error is
// not 0 (a cell without spread is tested against 0).
void GroupStage(const float* stage, int n, const GroupLayout& layout, const int slotOfGroup[4], int method,
                float alpha, float* slots, double reference = 0.0);

// One-sample t and p of one cell over `count` values spaced `stride` apart: mean / (count + 1e-7),
// standard error sqrt(sum of squared deviations / (count (count - 1))), t = mean / (e + 1e-11),
// p = TTestPValue(t, count - 1). Values all equal have no variance: t 0 and p 1.
void OneSampleT(const float* values, int count, long long stride, float& t, float& p, double reference = 0.0);

// The present-value stage: each subject's weights whose p value is present (no threshold), in
// Output orientation, for `subjects` consecutive matrices.
void PresentValueStage(const PBCONNPR* stack, int n, int type, int subjects, float* result);

// Lays an n x n matrix out as an (n + 2)-stride slot: row r holds the matrix row in columns
// 0..n-1 and r + 1 in column n + 1; column n and rows n, n + 1 are left as they are.
void LayOutTableSlot(const float* matrix, int n, float* slot);

}  // namespace tavelon

// The facade's statistics methods.
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"
#include "tavelon/KVQ_fMRIProcessing.h"

// Nothing is returned, so this goes through ForwardVoid, which needs no value of a return type.
// The caller's pointer and both bounds pass on unchanged and unchecked, so the sort works on the
// caller's array.
void KVQ_fMRIProcessing::QuickSort(float* values, int lo, int hi) {
    ForwardVoid(this, [&](QZ_fMRIProcessing& q) { q.QuickSort(values, lo, hi); });
}

// A bare nullptr has the type std::nullptr_t; the cast makes the second argument a float*, the
// type this method returns. The lambda captures by reference, so it must run before this method
// returns, while the parameters still exist.
float* KVQ_fMRIProcessing::OutputDegreeMatrix(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputDegreeMatrix(stack, n, type, settings); });
}

// The lambda calls the method of the same name on the implementation object q. The Output and
// Input forms have equal signatures, so calling the wrong one inside a lambda would compile and
// silently return the other direction's table.
float* KVQ_fMRIProcessing::InputDegreeMatrix(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputDegreeMatrix(stack, n, type, settings); });
}

// stack, n, type and settings are not checked at this level; a null pointer or a count of 0
// reaches the implementation as given.
float* KVQ_fMRIProcessing::OutputCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputCPbOneSTtest(stack, n, type, settings); });
}

float* KVQ_fMRIProcessing::InputCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputCPbOneSTtest(stack, n, type, settings); });
}

// Same arguments as OutputCPbOneSTtest, so only the method name selects which test runs; type is
// handed on and not interpreted here.
float* KVQ_fMRIProcessing::OutputCPbPConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputCPbPConn(stack, n, type, settings); });
}

float* KVQ_fMRIProcessing::InputCPbPConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputCPbPConn(stack, n, type, settings); });
}

// region comes first here, but after settings in OutputCPbPBAConn. region, n and type are all
// ints, so the compiler does not notice when two of them are exchanged.
float* KVQ_fMRIProcessing::OutputBACPbOneSTtest(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputBACPbOneSTtest(region, stack, n, type, settings); });
}

float* KVQ_fMRIProcessing::InputBACPbOneSTtest(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputBACPbOneSTtest(region, stack, n, type, settings); });
}

// Takes no CORRECTPAR, so a caller cannot give correction settings with this call;
// OutputCPbPConnMatrix is the form that accepts them.
float* KVQ_fMRIProcessing::OutputPbPConnMatrix(PBCONNPR* matrix, int n, int type) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputPbPConnMatrix(matrix, n, type); });
}

float* KVQ_fMRIProcessing::InputPbPConnMatrix(PBCONNPR* matrix, int n, int type) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputPbPConnMatrix(matrix, n, type); });
}

float* KVQ_fMRIProcessing::OutputCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputCPbPConnMatrix(matrix, n, type, settings); });
}

float* KVQ_fMRIProcessing::InputCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputCPbPConnMatrix(matrix, n, type, settings); });
}

// Shares its signature with the Output and Input forms above, so a change to the common argument
// list has to be made in all three and in their lambdas.
float* KVQ_fMRIProcessing::DirectCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.DirectCPbPConnMatrix(matrix, n, type, settings); });
}

// The result is a table of shorts, so the typed null is a short* as well. A caller must not read
// the table as float, as it would the results of the connection tests.
short* KVQ_fMRIProcessing::OutputCPbPNodaldegree(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<short*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputCPbPNodaldegree(stack, n, type, settings); });
}

short* KVQ_fMRIProcessing::InputCPbPNodaldegree(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<short*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputCPbPNodaldegree(stack, n, type, settings); });
}

// list is taken by value, so the lambda refers to this call's own copy and the caller's string
// stays as it was. That copy ends when this method returns, one more reason the lambda may not be
// kept for later.
float* KVQ_fMRIProcessing::OutputCPbPBAConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int region,
                                            std::u16string list) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.OutputCPbPBAConn(stack, n, type, settings, region, list); });
}

float* KVQ_fMRIProcessing::InputCPbPBAConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int region,
                                            std::u16string list) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.InputCPbPBAConn(stack, n, type, settings, region, list); });
}

// stride is an int reference captured by reference, so the implementation receives the caller's
// own variable and not a copy. A caller has to pass a variable; a literal does not bind to it.
float* KVQ_fMRIProcessing::NodalDegOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.NodalDegOneSTtest(stack, n, type, settings, stride); });
}

float* KVQ_fMRIProcessing::GrpOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.GrpOneSTtest(stack, n, type, settings, stride); });
}

float* KVQ_fMRIProcessing::IODegCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.IODegCPbOneSTtest(stack, n, type, settings, stride); });
}

// Its arguments match IODegCPbOneSTtest exactly, stride included, so a caller can change from one
// to the other by name alone.
float* KVQ_fMRIProcessing::IODegOneSTtestNew(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.IODegOneSTtestNew(stack, n, type, settings, stride); });
}

// One n is passed for both tables, activation and matrix; no second count exists to tell them
// apart. negate goes on as the int it is, not reduced to 0 or 1.
float* KVQ_fMRIProcessing::ActivECOut(ACTIVEPAR* activation, PBCONNPR* matrix, int n, int negate, int& stride) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.ActivECOut(activation, matrix, n, negate, stride); });
}

float* KVQ_fMRIProcessing::RealActivECOut(ACTIVEPAR* activation, PBCONNPR* matrix, int n, int negate, int& stride) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.RealActivECOut(activation, matrix, n, negate, stride); });
}

// Has no negate argument, unlike the two methods above, so n is followed directly by stride.
float* KVQ_fMRIProcessing::ShortestPathActivECOut(ACTIVEPAR* activation, PBCONNPR* matrix, int n, int& stride) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.ShortestPathActivECOut(activation, matrix, n, stride); });
}

// Here stride is an input taken by value, where the table builders above take it by reference. It
// stands before n and region, and as all three are ints their order has to be kept by hand. The
// plain 0 is already an int and needs no cast.
int KVQ_fMRIProcessing::InputNodalDeg(float* table, int stride, int n, int region) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.InputNodalDeg(table, stride, n, region); });
}

int KVQ_fMRIProcessing::OutputNodalDeg(float* table, int stride, int n, int region) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.OutputNodalDeg(table, stride, n, region); });
}

// Both matrices have the same type, so only their position tells them apart: synchronous first,
// asynchronous second.
float* KVQ_fMRIProcessing::ObtainAdjMatrix(PBCONNPR* synchronous, PBCONNPR* asynchronous, int n) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.ObtainAdjMatrix(synchronous, asynchronous, n); });
}

// adjacency is a plain float table, the type ObtainAdjMatrix returns. No region count is among the
// arguments, so the table's size cannot be checked against one here.
float* KVQ_fMRIProcessing::ActivEfCAdjMatrixOut(ACTIVEPAR* activation, float* adjacency, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.ActivEfCAdjMatrixOut(activation, adjacency, settings); });
}

// matrix is passed on without a copy, so whatever the implementation writes lands in the caller's
// array. A caller that still needs the old values has to copy them first.
int KVQ_fMRIProcessing::FabsAdjMatrix(float* matrix, int n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.FabsAdjMatrix(matrix, n); });
}

int KVQ_fMRIProcessing::InvAdjMatrix(float* matrix, int n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.InvAdjMatrix(matrix, n); });
}

float* KVQ_fMRIProcessing::OutputCPbPConnANOVA(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputCPbPConnANOVA(stack, n, type, settings); });
}

float* KVQ_fMRIProcessing::InputCPbPConnANOVA(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputCPbPConnANOVA(stack, n, type, settings); });
}

// As in OutputBACPbOneSTtest, region leads the argument list; the ANOVA forms without a region
// start with stack.
float* KVQ_fMRIProcessing::OutputBACPbPConnANOVA(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputBACPbPConnANOVA(region, stack, n, type, settings); });
}

float* KVQ_fMRIProcessing::InputBACPbPConnANOVA(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputBACPbPConnANOVA(region, stack, n, type, settings); });
}

// There is no type argument, so settings follows n directly, unlike in the connection ANOVAs
// above.
float* KVQ_fMRIProcessing::OutputPowerSpectrumANOVA(PBCONNPR* stack, int n, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputPowerSpectrumANOVA(stack, n, settings); });
}

// The stack is an array of double, not of records. The argument named unused is still handed to
// the implementation, so callers have to supply it and its value does travel on.
float* KVQ_fMRIProcessing::FEnergyOneSTtest(double* stack, int n, int unused, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.FEnergyOneSTtest(stack, n, unused, settings); });
}

float* KVQ_fMRIProcessing::Rest_ActivityOneSTest(ENERGYPAR* stack, int n, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.Rest_ActivityOneSTest(stack, n, settings); });
}

// direction takes the third place, where the connection tests have type. Both are ints, so a type
// value given here by mistake would be taken as a direction.
float* KVQ_fMRIProcessing::FEnergyTwoSTtest(ENERGYPAR* stack, int n, int direction, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.FEnergyTwoSTtest(stack, n, direction, settings); });
}

// Returns ACTIVEPAR records where FEnergyTwoSTtest, with the same arguments, returns floats; the
// typed null changes with it.
ACTIVEPAR* KVQ_fMRIProcessing::ActiveTwoSTtest(ENERGYPAR* stack, int n, int direction, CORRECTPAR* settings) {
    return Forward(this, static_cast<ACTIVEPAR*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.ActiveTwoSTtest(stack, n, direction, settings); });
}

ACTIVEPAR* KVQ_fMRIProcessing::TwoGroupFEyTtest(ENERGYPAR* stack, int n, int direction, CORRECTPAR* settings) {
    return Forward(this, static_cast<ACTIVEPAR*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.TwoGroupFEyTtest(stack, n, direction, settings); });
}

// energy is an array of double and carries no count of its own; n is the single count passed for
// energy and stack together.
float* KVQ_fMRIProcessing::InputEffectConn(double* energy, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputEffectConn(energy, stack, n, type, settings); });
}

float* KVQ_fMRIProcessing::OutputEffectConn(double* energy, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputEffectConn(energy, stack, n, type, settings); });
}

// energy is an ENERGYPAR table here and a double array in OutputEffectConn, so the compiler
// rejects a call that mixes up the two.
float* KVQ_fMRIProcessing::OutputTwoSTestEffectConn(ENERGYPAR* energy, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputTwoSTestEffectConn(energy, stack, n, type, settings); });
}

// Neither n nor type is passed, so the implementation has to get its sizes from settings or from
// its own state. stride again refers to the caller's variable.
float* KVQ_fMRIProcessing::TwoSTestActivEfConnOut(ENERGYPAR* energy, PBCONNPR* stack, CORRECTPAR* settings, int& stride) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.TwoSTestActivEfConnOut(energy, stack, settings, stride); });
}

float* KVQ_fMRIProcessing::SubjectTSTestActivEfCOut(ENERGYPAR* energy, PBCONNPR* stack, CORRECTPAR* settings, int& stride) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.SubjectTSTestActivEfCOut(energy, stack, settings, stride); });
}

// The signature equals that of the two methods above; the name alone decides which of the three
// computations runs.
float* KVQ_fMRIProcessing::GrouptTSTestActivEfCOut(ENERGYPAR* energy, PBCONNPR* stack, CORRECTPAR* settings, int& stride) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.GrouptTSTestActivEfCOut(energy, stack, settings, stride); });
}

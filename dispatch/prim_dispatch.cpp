// Registers every dispatch table of the library, in its fixed order: after
// load primDispatchList runs from primResize8uC3's record back to
// primFftInvSplit64f's. All registrars live in this one file, so their order
// is the order of definition below.
#include "dispatch/prim_dispatch.h"

namespace {

// Builds one record per dispatch table, then hands each record's address to primDispatchRegistrar
// while the namespace-scope objects are being initialised. Objects in one file initialise from top
// to bottom, so keeping all records above all registrars ensures that no record is registered
// before it is filled in. A new table needs both a record and a registrar.
PrimDispatchRecord fftInvSplit64f = primDispatchRecordOf(primFftInvSplit64fTable);
PrimDispatchRecord fftInitSplit64f = primDispatchRecordOf(primFftInitSplit64fTable);
PrimDispatchRecord fftFreeSplit64f = primDispatchRecordOf(primFftFreeSplit64fTable);
PrimDispatchRecord fftFree32fc = primDispatchRecordOf(primFftFree32fcTable);
PrimDispatchRecord buildRunLevelTable = primDispatchRecordOf(primBuildRunLevelTableTable);
PrimDispatchRecord freeRunLevelTable = primDispatchRecordOf(primFreeRunLevelTableTable);
PrimDispatchRecord mcAddBidir16x16 = primDispatchRecordOf(primMcAddBidir16x16Table);
PrimDispatchRecord mcAddBidir8x8 = primDispatchRecordOf(primMcAddBidir8x8Table);
PrimDispatchRecord sadHalfPel16x16 = primDispatchRecordOf(primSadHalfPel16x16Table);
PrimDispatchRecord predError8x8 = primDispatchRecordOf(primPredError8x8Table);
PrimDispatchRecord sseBidir16x16 = primDispatchRecordOf(primSseBidir16x16Table);
PrimDispatchRecord quantIntraFloat = primDispatchRecordOf(primQuantIntraFloatTable);
PrimDispatchRecord fft2dInv32fc = primDispatchRecordOf(primFft2dInv32fcTable);
PrimDispatchRecord fft2dInit32fc = primDispatchRecordOf(primFft2dInit32fcTable);
PrimDispatchRecord fft2dFree32fc = primDispatchRecordOf(primFft2dFree32fcTable);
PrimDispatchRecord resize8uC3 = primDispatchRecordOf(primResize8uC3Table);

// Turns a registration call into a definition, since a plain call cannot stand at namespace scope.
// It stores nothing; the constructor's side effect is its whole purpose. Pass only records with
// static storage, because their addresses go into a list that outlives the constructor.
struct Registrar {
    explicit Registrar(PrimDispatchRecord& record) { primDispatchRegistrar(&record); }
};

// Registered first, so it ends up last in the list; swapping two of these lines swaps their list
// positions.
Registrar registerFftInvSplit64f(fftInvSplit64f);
Registrar registerFftInitSplit64f(fftInitSplit64f);
Registrar registerFftFreeSplit64f(fftFreeSplit64f);
Registrar registerFftFree32fc(fftFree32fc);
Registrar registerBuildRunLevelTable(buildRunLevelTable);
Registrar registerFreeRunLevelTable(freeRunLevelTable);
Registrar registerMcAddBidir16x16(mcAddBidir16x16);
Registrar registerMcAddBidir8x8(mcAddBidir8x8);
Registrar registerSadHalfPel16x16(sadHalfPel16x16);
Registrar registerPredError8x8(predError8x8);
Registrar registerSseBidir16x16(sseBidir16x16);
Registrar registerQuantIntraFloat(quantIntraFloat);
Registrar registerFft2dInv32fc(fft2dInv32fc);
Registrar registerFft2dInit32fc(fft2dInit32fc);
Registrar registerFft2dFree32fc(fft2dFree32fc);
// Registered last, so it heads the list, ahead of fft2dFree32fc; a registrar added below would
// take its place.
Registrar registerResize8uC3(resize8uC3);

} // namespace

// The frequency-domain node equations built from the 84 Brodmann region spectra: by regression on
// the spectra's real parts (ObtainDCMFDomainREGPar), or from the encoding values with the input
// spectrum that makes each region's equation exact (NewDCMFDomainREGPar). Both read spectra
// 0 .. n - 1 and the list regions from the 84 Brodmann spectra, so n is at most 84.
#include <cmath>
#include <algorithm>
#include <string>
#include <vector>

#include "QZ_fMRIProcessing.h"
#include "frame/facade_work.h"
#include "model/cramer_solve.h"
#include "model/simulation_checks.h"

namespace {

constexpr int kBrodmannRegions = 84;
constexpr int kNodeModelBins = 256;

// The argument checks both operations share; on success the 84 Brodmann spectra are built.
COMPLEX* BrodmannSpectra(QZ_fMRIProcessing& q, const char* operation, int n, BAMASKPAR* masks, nifti_image* image,
                         const DCMIOBAENCODEPAR* lists) {
    std::string problem;
    if (n < 1 || n > kBrodmannRegions)
        problem = RefusalPrefix(operation) + "the region count " + std::to_string(n) +
                  " is outside 1 to 84 (the equations are read from the 84 Brodmann spectra); nothing was computed.";
    else if (image == nullptr || masks == nullptr)
        problem = RefusalPrefix(operation) + "no image or no region table; nothing was computed.";
    else
        problem = tavelon::CheckEncodingLists(operation, lists, n, 2);
    if (!problem.empty()) {
        q.ShowMessage(problem);
        return nullptr;
    }
    return q.BAValFreqDomain(image, masks, std::max(1, image->nt));
}

}  // namespace

DCMREGPAR* QZ_fMRIProcessing::ObtainDCMFDomainREGPar(int n, BAMASKPAR* masks, nifti_image* image,
                                                     DCMIOBAENCODEPAR* lists) {
    COMPLEX* spectra = BrodmannSpectra(*this, "ObtainDCMFDomainREGPar", n, masks, image, lists);
    if (spectra == nullptr) return nullptr;
    // Real parts of bins 0 .. 255, scaled down by 1e8.
    std::vector<double> real(static_cast<size_t>(n) * kNodeModelBins);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < kNodeModelBins; ++k) real[static_cast<size_t>(i) * kNodeModelBins + k] = spectra[i].pstSpectrum[k].dbRe / 1e8;
    std::vector<double> g(kNodeModelBins);
    for (int k = 0; k < kNodeModelBins; ++k) g[k] = std::cos(2.0 * k * 3.1415926 / 512.0) - 1.0;

    DCMREGPAR* records = pDCMRegPar.Grow(static_cast<size_t>(n));
    std::vector<double> a, b, x;
    std::vector<const double*> columns;
    std::vector<double> signs;
    for (int i = 0; i < n; ++i) {
        const DCMIOBAENCODEPAR& entry = lists[i];
        const int o = entry.nCount[0], q = entry.nCount[1], u = 1 + o + q;
        // Column c > 0 of the design: the region's real parts with the sign its list gives.
        columns.assign(u, nullptr);
        signs.assign(u, 1.0);
        for (int j = 0; j < o; ++j) columns[1 + j] = &real[static_cast<size_t>(entry.nIndex[0][j]) * kNodeModelBins];
        for (int k = 0; k < q; ++k) {
            columns[1 + o + k] = &real[static_cast<size_t>(entry.nIndex[1][k]) * kNodeModelBins];
            signs[1 + o + k] = -1.0;
        }
        const double* y = &real[static_cast<size_t>(i) * kNodeModelBins];
        a.assign(static_cast<size_t>(u) * u, 0.0);
        b.assign(u, 0.0);
        x.assign(u, 0.0);
        // The intercept's own entry is 256 / 1e8 while its column sums carry unit weights; kept as the
        // model has always been fitted.
        a[0] = 256.0 / 1e8;
        for (int k = 0; k < kNodeModelBins; ++k) b[0] += g[k] * y[k];
        for (int c = 1; c < u; ++c) {
            double sum = 0.0, target = 0.0;
            for (int k = 0; k < kNodeModelBins; ++k) {
                sum += columns[c][k];
                target += g[k] * y[k] * columns[c][k];
            }
            a[c] = signs[c] * sum;                      // row 0
            a[static_cast<size_t>(c) * u] = sum;        // column 0
            b[c] = target;
            for (int d = 1; d < u; ++d) {
                double product = 0.0;
                for (int k = 0; k < kNodeModelBins; ++k) product += columns[c][k] * columns[d][k];
                a[static_cast<size_t>(c) * u + d] = signs[d] * product;
            }
        }
        // "No solution" is decided by the plain determinant.
        if (Determinant(u, a.data()) == 0.0 || !tavelon::SolveLikeCramer(u, a.data(), b.data(), x.data()))
            x.assign(u, 0.0);
        DCMREGPAR& record = records[i];
        record.fConstant = static_cast<float>(x[0]);
        for (int j = 0; j < o; ++j) record.fCoef[0][j] = static_cast<float>(x[1 + j]);
        for (int k = 0; k < q; ++k) record.fCoef[1][k] = static_cast<float>(x[1 + o + k]);
    }
    return records;
}

DCMREGPAR* QZ_fMRIProcessing::NewDCMFDomainREGPar(int n, BAMASKPAR* masks, nifti_image* image,
                                                  DCMIOBAENCODEPAR* lists) {
    COMPLEX* spectra = BrodmannSpectra(*this, "NewDCMFDomainREGPar", n, masks, image, lists);
    if (spectra == nullptr) return nullptr;
    DCMREGPAR* records = pDCMRegPar.Grow(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const DCMIOBAENCODEPAR& entry = lists[i];
        DCMREGPAR& record = records[i];
        for (int list = 0; list < 2; ++list)
            for (int k = 0; k < entry.nCount[list]; ++k) record.fCoef[list][k] = entry.fValue[list][k];
        const complex_double* y = spectra[i].pstSpectrum;
        for (int j = 0; j < kNodeModelBins; ++j) {
            // E = (e^(i w) - 1) Y: the change one step makes to a spectrum that advances by e^(i w).
            const double w = j * 6.2831852 / 512.0;
            double re = (std::cos(w) - 1.0) * y[j].dbRe - std::sin(w) * y[j].dbIm;
            double im = std::sin(w) * y[j].dbRe + (std::cos(w) - 1.0) * y[j].dbIm;
            for (int k = 0; k < entry.nCount[0]; ++k) {
                const complex_double& s = spectra[entry.nIndex[0][k]].pstSpectrum[j];
                re -= entry.fValue[0][k] * s.dbRe;
                im -= entry.fValue[0][k] * s.dbIm;
            }
            for (int k = 0; k < entry.nCount[1]; ++k) {
                const complex_double& s = spectra[entry.nIndex[1][k]].pstSpectrum[j];
                re += entry.fValue[1][k] * s.dbRe;
                im += entry.fValue[1][k] * s.dbIm;
            }
            record.dbInputRe[j] = re;
            record.dbInputIm[j] = im;
        }
        record.fConstant = 0.0f;
    }
    return records;
}

// Images read by several threads at once, each with a reader of its own, as the batches read a
// subject's volumes: every way the reader has (plain files read in parallel chunks into huge-page
// buffers, a gzip member inflated whole, a gzip stream followed with zlib, byte-swapped pairs, a
// compressed image file of a pair) and two refusals. Every concurrent read must give exactly the
// voxels that were written, or the refusal a read on its own gives; under the sanitizer builds a
// race or an overrun in the reader's own code shows here too.

#include "parvane/KVQ_NIFTI_IO.h"
#include "gzip_bytes.h"
#include "test_support.h"
#include "velmoran_common/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace parvane_test;

namespace {

enum class Order { Native, Swapped };

int16_t Swapped(int16_t v) { return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(v))); }
int32_t Swapped(int32_t v) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v))); }
float Swapped(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    bits = __builtin_bswap32(bits);
    std::memcpy(&v, &bits, 4);
    return v;
}

// The header of an nx x ny x nz image of `datatype` (4 int16, 16 float32): one file ("n+1", voxels
// from byte 352) or a pair ("ni1", voxels from byte 0 of the image file), in either byte order.
nifti_1_header Header(int nx, int ny, int nz, short datatype, bool pair, Order order) {
    nifti_1_header h;
    std::memset(&h, 0, sizeof(h));
    const bool swap = order == Order::Swapped;
    auto s16 = [swap](int v) { return swap ? Swapped(static_cast<int16_t>(v)) : static_cast<int16_t>(v); };
    auto f32 = [swap](float v) { return swap ? Swapped(v) : v; };
    h.sizeof_hdr = swap ? Swapped(int32_t{348}) : 348;
    const int dims[8] = {3, nx, ny, nz, 1, 1, 1, 1};
    for (int d = 0; d < 8; ++d) h.dim[d] = s16(dims[d]);
    h.datatype = s16(datatype);
    h.bitpix = s16(datatype == 16 ? 32 : 16);
    for (int d = 0; d < 8; ++d) h.pixdim[d] = f32(d == 0 ? 1.0f : 2.0f);
    h.vox_offset = f32(pair ? 0.0f : 352.0f);
    std::memcpy(h.magic, pair ? "ni1\0" : "n+1\0", 4);
    return h;
}

// `bytes` voxel bytes that differ from their neighbours and from every other file's (by `seed`),
// so a buffer handed to the wrong read, or a chunk read to the wrong place, cannot match.
std::vector<char> Pattern(size_t bytes, uint32_t seed) {
    std::vector<char> voxels(bytes);
    char* to = voxels.data();
    uint32_t x = seed * 2654435761u + 1;
    for (size_t b = 0; b + 4 <= bytes; b += 4) {
        x = x * 1664525u + 1013904223u;
        std::memcpy(to + b, &x, 4);
    }
    return voxels;
}

std::vector<char> Joined(const nifti_1_header& h, size_t pad, const std::vector<char>& voxels) {
    std::vector<char> bytes(sizeof(h) + pad + voxels.size(), 0);
    std::memcpy(bytes.data(), &h, sizeof(h));
    if (!voxels.empty()) std::memcpy(bytes.data() + sizeof(h) + pad, voxels.data(), voxels.size());
    return bytes;
}

// One gzip member of `bytes`, at deflate's fastest level.
std::vector<char> GzipForThreads(const char* bytes, size_t size) { return GzipMember(bytes, size, 1); }
std::vector<char> GzipForThreads(const std::vector<char>& bytes) { return GzipForThreads(bytes.data(), bytes.size()); }

void Write(const std::string& path, const std::vector<char>& bytes) { WriteBytes(path, bytes.data(), bytes.size()); }

// What a read of one file must give: its voxels in native order, or the refusal.
struct Expected {
    std::string path;
    int nx = 0, ny = 0, nz = 0, datatype = 0;
    std::vector<char> voxels;  // native order
    std::string refusal;       // non-empty: the read gives null with this reason
};

// The files, written once for every test of this file.
class ConcurrentRead : public testing::Test {
protected:
    static void SetUpTestSuite() {
#if defined(__GLIBC__)
        // As in the program (Velmoran/app/main.cpp): buffers below 32 MB come from the threads' heaps,
        // so the huge-page advice lands inside heap blocks rather than on blocks of their own.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
        folder = new TempFolder();
        files = new std::vector<Expected>();
        files->reserve(8);  // room for every file: each one's reference stays valid while it is written
        uint32_t seed = 1;
        auto add = [&](const std::string& name, int nx, int ny, int nz, int datatype) -> Expected& {
            Expected e;
            e.path = *folder / name;
            e.nx = nx, e.ny = ny, e.nz = nz, e.datatype = datatype;
            e.voxels = Pattern(static_cast<size_t>(nx) * ny * nz * (datatype == 16 ? 4 : 2), seed++);
            files->push_back(std::move(e));
            return files->back();
        };

        // Small plain file: one chunk, an ordinary malloc'd buffer.
        Expected& small = add("small.nii", 40, 30, 20, 4);
        Write(small.path, Joined(Header(40, 30, 20, 4, false, Order::Native), 4, small.voxels));
        // 8.5 MB plain (just over 8 MiB): a huge-page buffer filled by two parallel chunks.
        Expected& large = add("large.nii", 128, 128, 130, 16);
        Write(large.path, Joined(Header(128, 128, 130, 16, false, Order::Native), 4, large.voxels));
        // 8.7 MB in one gzip member: inflated whole into pages mapped on all cores, then the voxels
        // moved to the front in two parallel chunks.
        Expected& whole = add("whole.nii.gz", 256, 256, 66, 4);
        Write(whole.path, GzipForThreads(Joined(Header(256, 256, 66, 4, false, Order::Native), 4, whole.voxels)));
        // Two members: not inflated whole but followed as a stream with zlib.
        Expected& members = add("members.nii.gz", 256, 256, 16, 4);
        {
            const std::vector<char> bytes = Joined(Header(256, 256, 16, 4, false, Order::Native), 4, members.voxels);
            std::vector<char> file = GzipForThreads(bytes.data(), bytes.size() / 3);
            const std::vector<char> rest = GzipForThreads(bytes.data() + bytes.size() / 3, bytes.size() - bytes.size() / 3);
            file.insert(file.end(), rest.begin(), rest.end());
            Write(members.path, file);
        }
        // A big-endian pair of float32: every unit swapped in parallel after the read.
        Expected& swapped = add("swapped.hdr", 64, 64, 32, 16);
        {
            const nifti_1_header h = Header(64, 64, 32, 16, true, Order::Swapped);
            Write(swapped.path, Joined(h, 0, {}));
            std::vector<char> stored = swapped.voxels;
            for (size_t u = 0; u < stored.size(); u += 4) std::reverse(stored.begin() + u, stored.begin() + u + 4);
            Write(*folder / "swapped.img", stored);
        }
        // A pair whose image file is compressed.
        Expected& packed = add("packed.hdr", 64, 48, 30, 4);
        Write(packed.path, Joined(Header(64, 48, 30, 4, true, Order::Native), 0, {}));
        Write(*folder / "packed.img.gz", GzipForThreads(packed.voxels));

        // Two refusals: a cut stream and a header without its image file.
        Expected& cut = add("cut.nii.gz", 64, 64, 40, 4);
        {
            std::vector<char> gz = GzipForThreads(Joined(Header(64, 64, 40, 4, false, Order::Native), 4, cut.voxels));
            gz.resize(gz.size() / 2);
            Write(cut.path, gz);
            cut.refusal = "the file is shorter than its header says (its gzip stream breaks off)";
        }
        Expected& lonely = add("lonely.hdr", 8, 8, 8, 4);
        Write(lonely.path, Joined(Header(8, 8, 8, 4, true, Order::Native), 0, {}));
        lonely.refusal = "its image file lonely.img is missing";
    }
    static void TearDownTestSuite() {
        delete files;
        delete folder;
        files = nullptr;
        folder = nullptr;
    }

    // Reads files[f] with `io`; the mismatch, or empty when the read gave what was written.
    static std::string CheckRead(KVQ_NIFTI_IO& io, size_t f) {
        const Expected& e = (*files)[f];
        nifti_image* image = io.nifti_image_read(e.path, 1);
        std::string mismatch;
        if (!e.refusal.empty()) {
            if (image != nullptr) mismatch = "read although it should be refused";
            else if (io.LastReadFailure() != e.refusal) mismatch = "refused with \"" + io.LastReadFailure() + "\"";
        } else if (image == nullptr) {
            mismatch = "refused: " + io.LastReadFailure();
        } else if (image->nx != e.nx || image->ny != e.ny || image->nz != e.nz || image->datatype != e.datatype) {
            mismatch = "another grid or datatype";
        } else if (NiftiDataBytes(image) != static_cast<int64_t>(e.voxels.size()) || image->data == nullptr ||
                   std::memcmp(image->data, e.voxels.data(), e.voxels.size()) != 0) {
            mismatch = "other voxels";
        }
        io.ReleaseImage(image);
        return mismatch.empty() ? mismatch : e.path + ": " + mismatch;
    }

    static TempFolder* folder;
    static std::vector<Expected>* files;
};

TempFolder* ConcurrentRead::folder = nullptr;
std::vector<Expected>* ConcurrentRead::files = nullptr;

constexpr int kThreads = 8;
constexpr int kRounds = 1;

TEST_F(ConcurrentRead, EachFileReadOnItsOwnGivesWhatWasWritten) {
    KVQ_NIFTI_IO io;
    for (size_t f = 0; f < files->size(); ++f) EXPECT_EQ("", CheckRead(io, f));
}

// Eight threads, each with its own reader, read every file in an order of their own, so that every
// pair of ways meets on the cores; each thread's plain reads also share the loop helper's pool.
TEST_F(ConcurrentRead, EightThreadsWithTheirOwnReadersGetWhatWasWritten) {
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            KVQ_NIFTI_IO io;
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();  // start together
            const size_t count = files->size();
            for (int round = 0; round < kRounds; ++round)
                for (size_t k = 0; k < count; ++k) {
                    const size_t f = (k + static_cast<size_t>(t) * 3 + static_cast<size_t>(round)) % count;
                    std::string mismatch = CheckRead(io, f);
                    if (!mismatch.empty()) mismatches[static_cast<size_t>(t)].push_back(std::move(mismatch));
                }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (const std::string& mismatch : mismatches[static_cast<size_t>(t)])
            ADD_FAILURE() << "thread " << t << ": " << mismatch;
}

// The batches' way: the loop helper hands one volume at a time to its pool, and each chunk reads
// with a reader of its own (a read in a pool thread runs its own loops inline; one in the calling
// thread hands them to the pool, which is busy with the outer loop).
TEST_F(ConcurrentRead, VolumesReadInTheLoopHelperWithAReaderPerChunkGetWhatWasWritten) {
    const int64_t reads = static_cast<int64_t>(files->size()) * 4;
    std::vector<std::string> mismatches(static_cast<size_t>(reads));
    ParallelFor(
        reads,
        [&](int64_t begin, int64_t end) {
            KVQ_NIFTI_IO io;
            for (int64_t r = begin; r < end; ++r)
                mismatches[static_cast<size_t>(r)] = CheckRead(io, static_cast<size_t>(r) % files->size());
        },
        1);
    for (const std::string& mismatch : mismatches) EXPECT_EQ("", mismatch);
}

}  // namespace

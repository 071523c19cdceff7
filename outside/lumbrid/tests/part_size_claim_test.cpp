// A workbook part whose zip entry claims far more bytes than the archive holds: the fuzzer's input
// is 5 KB and says its "xl/workbook.xml" inflates to 201 MB. Reading it is refused as damaged
// without ever asking for a block of the claimed size. Its own test program, because it replaces
// operator new for the whole program to see the largest block asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "lumbrid/workbook_error.h"
#include "xlsx_reader.h"

namespace {

std::atomic<std::size_t> largestRequest{0};

void Note(std::size_t size) {
    std::size_t seen = largestRequest.load();
    while (size > seen && !largestRequest.compare_exchange_weak(seen, size)) {
    }
}

const std::string kClaimsTwoHundredMegabytes =
    std::string(VELMORAN_SOURCE_DIR) + "/fuzz/crashers/workbook/timeout-2e0aa3ae9e91c4228890236a25414527ed54f5d2";

}  // namespace

// The replaced allocation functions; the array and nothrow forms too, because the address sanitizer
// supplies each form on its own.
void* operator new(std::size_t size) {
    Note(size);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    Note(size);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

TEST(PartSizeClaim, APartClaimingMoreThanTheArchiveHoldsIsRefusedWithoutAllocatingTheClaim) {
    largestRequest.store(0);
    std::string error = "no error";
    try {
        ListWorkbookSheets(kClaimsTwoHundredMegabytes);
    } catch (const WorkbookError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("xl/workbook.xml"), std::string::npos) << error;
    EXPECT_NE(error.find("damaged archive"), std::string::npos) << error;
    // The file is 5 KB; a block of a megabyte is already far more than any of its parts.
    EXPECT_LT(largestRequest.load(), std::size_t{1} << 20);
}

// The rendering library and the viewer's slice bitmaps share one definition of the bitmap headers
// and the row size, so one source file may use both.

#include "quorvel/kvq_3dreconstruct.h"
#include "document/SliceBitmaps.h"

#include <gtest/gtest.h>

#include <cstddef>

TEST(DibOneFormat, RenderingAndSliceBitmapsShareHeadersAndRowSize) {
    // 181 pixels of 3 bytes = 543 bytes, padded to the next multiple of 4.
    EXPECT_EQ(DibRowBytes(181), 544);

    // A 181 x 217 picture: the file header counts its 54 header bytes and 544 * 217 bytes of rows.
    const DibHeaders headers = MakeDibHeaders(181, 217, true);
    EXPECT_EQ(uint32_t{headers.file.bfType}, 0x4D42u);
    EXPECT_EQ(uint32_t{headers.file.bfSize}, 54u + 544u * 217u);
    EXPECT_EQ(uint32_t{headers.info.biSizeImage}, 544u * 217u);
    EXPECT_EQ(int{headers.info.biWidth}, 181);
    EXPECT_EQ(offsetof(DibInfoHeader, biSizeImage), 20u);  // where a .bmp reader finds it
}

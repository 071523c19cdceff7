/*
 * Saves test pictures as PNG through the object's stored bitmap, either whole or as an enlarged
 * part that is built first and saved the same way.
 */
#include "view_pictures.h"

#include "composite_scene.h"

#include <cstdio>
#include <filesystem>
#include <vector>

std::string WritePicturePng(QZ_3DReconstruct& object, const RGBACOLOR* image, int width, int height,
                            const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(QUORVEL_TEST_PICTURES) / "views";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".png")).string();
    // The PNG is made from the bitmap BuildDIB stores, so it is written only after a result of 1;
    // either failure returns an empty path.
    if (object.BuildDIB(image, width, height) != 1 || !WriteStoredBitmapPng(object, path)) return {};
    std::printf("picture written to %s\n", path.c_str());
    return path;
}

std::string WriteZoomedPng(QZ_3DReconstruct& object, const RGBACOLOR* image, int width, int x0, int y0, int w, int h,
                           int zoom, const std::string& name) {
    std::vector<RGBACOLOR> zoomed(static_cast<size_t>(w * zoom) * static_cast<size_t>(h * zoom));
    // Integer division repeats pixels: with zoom 4 and x0 = 10, output columns 0 to 3 read column
    // 10 and column 4 reads 11. The part must lie inside the picture, since nothing clips it.
    for (int y = 0; y < h * zoom; ++y)
        for (int x = 0; x < w * zoom; ++x)
            zoomed[static_cast<size_t>(y) * (w * zoom) + x] = image[(y0 + y / zoom) * width + x0 + x / zoom];
    return WritePicturePng(object, zoomed.data(), w * zoom, h * zoom, name);
}

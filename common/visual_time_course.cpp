/*
 * Builds a fixed table once, on the first call, by linear interpolation between anchor points, and
 * hands every caller the same constant array.
 */
#include "velmoran_common/visual_time_course.h"

#include <cstddef>
#include <utility>
#include <vector>

const std::array<double, kVisualTimeCourseSamples>& VisualTimeCourse() {
    // Straight lines between these samples; the exact rows (0, 1, 9, 59, 60, 62, 65, 66, 126, 130,
    // 191, 195, 196, 255) are fixed, the others only shape the stretches and bursts.
    static const std::array<double, kVisualTimeCourseSamples> course = [] {
        // Positions must rise and stay below kVisualTimeCourseSamples, as they index the table
        // unchecked.
        const std::vector<std::pair<int, double>> anchors = {
            {0, 20.6504},    {1, 11.561},    {9, 32.0},       {30, 58.0},    {45, 40.0},   {59, 26.4959},
            {60, 225.3496},  {61, 246.0},    {62, 255.0},     {63, 255.0},   {64, 241.0},  {65, 83.3089},
            {66, 14.8293},   {85, 64.0},     {105, 96.0},     {124, 30.0},   {125, 228.0}, {126, 254.9837},
            {127, 252.0},    {128, 246.0},   {129, 214.0},    {130, 131.0488}, {131, 42.0}, {150, 78.0},
            {170, 118.0},    {190, 24.0},    {191, 255.0},    {192, 251.0},  {193, 246.0}, {194, 232.0},
            {195, 181.9512}, {196, 14.065},  {215, 48.0},     {235, 88.0},   {255, 17.3496}};
        std::array<double, kVisualTimeCourseSamples> values{};
        for (std::size_t a = 0; a + 1 < anchors.size(); ++a) {
            const auto [x0, y0] = anchors[a];
            const auto [x1, y1] = anchors[a + 1];
            // An inner anchor is written again as the start of the next stretch, where the added
            // term is zero, so it ends exactly as listed. Between 1 and 9, x = 5 gives 11.561 +
            // 20.439 * 4 / 8 = 21.7805.
            for (int x = x0; x <= x1; ++x) values[x] = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
        return values;
    }();
    return course;
}

#pragma once
// The texts the view writes over the rendering library's pictures, and where each goes: the rows of
// region numbers beside a region colour legend, the two colour-bar values, the shortest path and
// its node labels, and the labels of the region-value slice. Plain functions of their inputs, so
// what the view writes is checked without a window; the view paints them with DrawPlacedTexts.

#include "quorvel/image_records.h"
#include "velmoran_common/records.h"
#include "document/SliceBitmaps.h"

#include <QColor>
#include <QSize>
#include <QString>

#include <functional>
#include <span>
#include <vector>

class QPainter;

// One text with the point of its top-left corner (pixels of the view, y downwards).
struct PlacedText {
    int x = 0;
    int y = 0;
    QString text;
    bool operator==(const PlacedText&) const = default;
};

// Writes each text with its top-left corner at its point, in the colour, on a transparent background.
void DrawPlacedTexts(QPainter& painter, const std::vector<PlacedText>& texts, const QColor& colour);

// The number rows of a 10-a-row legend drawn at the right of a brain view of side viewSize in a
// picture of the given height: 9 rows for 84 to 90 regions, 12 for 116 to 120, none otherwise.
// Row k stands 40 pixels above row k - 1, the bottom row 30 pixels above the picture's foot; a
// picture too low for that (the seed view's) gets its rows closer together, evenly from the bottom
// row up to its top edge, so every row lies inside it.
std::vector<PlacedText> RegionNumberRows(int regions, int viewSize, int height);

// The size of a text's box as it will be painted.
using TextMeasure = std::function<QSize(const QString&)>;
// The measure of the font a painter writes with.
TextMeasure FontMeasure(const QPainter& painter);
// Labels that would cover one another, taken in order: each one that covers an earlier label moves
// straight down below it until it covers none; a label that covers nothing keeps its point.
void KeepLabelsApart(std::vector<PlacedText>& labels, const TextMeasure& measure);

// The minimum and maximum value ("%f") at the bar record's label points.
std::vector<PlacedText> ColorBarTexts(const COLORBARPAR& bar);

// The shortest path's texts: the length line, the path segments on one line below the two pictures,
// and each node's label on the second picture beside the node's position. Nodes that are no region
// of the table (outside 0 .. coords.size() - 1) get a segment but no label.
struct ShortestPathTexts {
    std::vector<PlacedText> lines;
    std::vector<PlacedText> nodeLabels;
};
// With a measure, node labels that would cover one another are kept apart (KeepLabelsApart).
ShortestPathTexts ShortestPathViewTexts(std::span<const BACOORdPAR> coords, std::span<const int> nodes, int width,
                                       int height, float length, const TextMeasure& measure = {});
// One node's segment: "BA<area><L|R>" below 90 regions, "AAL<index>" from 90 on (index 0-based in).
QString PathNodeName(int node, int regionCount);

// Moves crowded labels of the region-value slice apart: labels 1..n whose boxes (25 pixels) overlap
// are pushed away from the earlier label along the axis on which they are farther apart. Entry 0 is
// not a label.
void SpreadRegionLabels(std::vector<REGIONLABELPAR>& labels);

// The labels of the region-value slice (after spreading) on the second copy of the picture, and the
// same texts as a list below the pictures wrapped to the clip width. sliceWidth and sliceHeight are
// the picture's size; labels holds regions + 1 entries. With a measure, labels on the picture that
// the spreading left covering one another are kept apart (KeepLabelsApart).
std::vector<PlacedText> RegionSliceLabelTexts(const std::vector<REGIONLABELPAR>& labels, int sliceWidth,
                                              int sliceHeight, int clipWidth, const TextMeasure& measure = {});

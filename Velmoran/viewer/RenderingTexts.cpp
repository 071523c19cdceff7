/*
 * Works out which strings go over the rendered pictures and at which pixel, and returns them as
 * PlacedText lists that DrawPlacedTexts paints. Node and region positions count y upwards from the
 * picture's foot, so the functions placing them flip it. Crowding is handled twice:
 * SpreadRegionLabels pushes label records apart by a fixed box and has to run before
 * RegionSliceLabelTexts turns them into texts, while KeepLabelsApart works on measured text sizes
 * and is skipped when the TextMeasure is empty.
 */
#include "viewer/RenderingTexts.h"

#include "velmoran_common/region_names.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstdlib>

namespace {

// The rows as the legend's balls stand: ten a row, 40 pixels apart from the bottom row up. The odd
// spacing lines each number up with its ball.
const char* const kNumberRows[12] = {
    "1      2      3      4     5     6      7     8     9     10",
    "11   12    13    14    15   16   17    18   19    20",
    "21   22    23    24    25   26   27    28   29    30",
    "31   32    33    34    35   36   37    38   39    40",
    "41   42    43    44    45   46   47    48   49    50",
    "51   52    53    54    55   56   57    58   59    60",
    "61   62    63    64    65   66   67    68   69    70",
    "71   72    73    74    75   76   77    78   79    80",
    "81   82    83    84    85   86   87    88   89    90",
    "91   92    93    94    95   96   97    98   99    100",
    "101 102  103  104  105 106 107  108 109  110",
    "111 112  113  114  115 116 117  118 119  120",
};

// The smallest distance two labels keep on either axis before one is pushed away.
constexpr int kLabelBox = 25;

QString FloatText(float value) { return QString::asprintf("%f", static_cast<double>(value)); }

}  // namespace

void DrawPlacedTexts(QPainter& painter, const std::vector<PlacedText>& texts, const QColor& colour) {
    // The save and restore pair gives the caller its own pen and background mode back.
    painter.save();
    painter.setPen(colour);
    painter.setBackgroundMode(Qt::TransparentMode);
    // The large rectangle only anchors the top-left corner; without a word-wrap flag and with
    // clipping off, its size does not shape the text.
    for (const PlacedText& t : texts)
        painter.drawText(QRect(t.x, t.y, 4096, 4096), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, t.text);
    painter.restore();
}

std::vector<PlacedText> RegionNumberRows(int regions, int viewSize, int height) {
    int rows = 0;
    if (regions >= 84 && regions <= 90) rows = 9;
    if (regions >= 116 && regions <= 120) rows = 12;
    // 40 pixels apart where the picture holds them; else spread evenly from the bottom row to the top.
    const int bottom = height - 30;
    // A height of 400 gives bottom 370 and, for 12 rows, a step of 370 / 11 = 33, so the top row
    // stands at 7; at 600 the quotient 51 is cut to 40. The rows > 1 test keeps the divisor above
    // zero.
    const int step = rows > 1 ? std::clamp(bottom / (rows - 1), 0, 40) : 40;
    std::vector<PlacedText> texts;
    for (int k = 0; k < rows; ++k)
        texts.push_back({viewSize + 50, bottom - step * k, QString::fromLatin1(kNumberRows[k])});
    return texts;
}

TextMeasure FontMeasure(const QPainter& painter) {
    // The metrics are captured by value, so the measure can outlive the painter but does not
    // follow a later change of its font.
    return [metrics = QFontMetrics(painter.font())](const QString& text) { return metrics.size(0, text); };
}

void KeepLabelsApart(std::vector<PlacedText>& labels, const TextMeasure& measure) {
    std::vector<QRect> placed;
    placed.reserve(labels.size());
    for (PlacedText& label : labels) {
        QRect box(QPoint(label.x, label.y), measure(label.text));
        // Each move puts the box below one it covered, so it ends after at most one move per box.
        for (bool moved = true; moved;) {
            // One pass is not enough: a move down may land on a box the loop has already gone
            // past, so the scan repeats until a full pass finds no overlap.
            moved = false;
            for (const QRect& other : placed) {
                if (!box.intersects(other)) continue;
                // QRect::bottom() is the last row inside the box, so a box with top 100 and height
                // 15 ends at 114 and the next one starts at 115.
                box.moveTop(other.bottom() + 1);
                moved = true;
            }
        }
        label.y = box.top();
        // Stored at its final place, so later labels give way to where this one really stands.
        placed.push_back(box);
    }
}

std::vector<PlacedText> ColorBarTexts(const COLORBARPAR& bar) {
    return {{bar.minLabelX, bar.minLabelY, FloatText(bar.minValue)},
            {bar.maxLabelX, bar.maxLabelY, FloatText(bar.maxValue)}};
}

QString PathNodeName(int node, int regionCount) {
    // Regions count from 1, with odd ones on the left and even ones on the right: node 4 is region
    // 5 and gets an L.
    const int region = node + 1;
    if (regionCount < 90)
        return QStringLiteral("BA%1%2").arg(BrodmannAreaOfRegion(region)).arg(region % 2 == 0 ? 'R' : 'L');
    return QStringLiteral("AAL%1").arg(region);
}

ShortestPathTexts ShortestPathViewTexts(std::span<const BACOORdPAR> coords, std::span<const int> nodes, int width,
                                       int height, float length, const TextMeasure& measure) {
    ShortestPathTexts texts;
    // Distances of pairs without a connection add up beyond 9900: no path.
    const QString lengthLine = length <= 9900.0f
                                   ? QStringLiteral("The length of shortest path:  ") + FloatText(length)
                                   : QStringLiteral("The length of shortest path:  infinity");
    texts.lines.push_back({20, height + 20, lengthLine});
    const int regionCount = static_cast<int>(coords.size());
    int written = 0;  // sum of (length + 4) of the segments already written
    for (size_t k = 0; k < nodes.size(); ++k) {
        const int node = nodes[k];
        const QString name = PathNodeName(node, regionCount);
        const QString segment = k + 1 < nodes.size() ? name + QStringLiteral("--->") : name;
        // Spacing is estimated at 5 pixels a character, not measured: "AAL5--->" has 8 characters,
        // so written becomes 12 and the next segment starts at 20 + 60 = 80.
        texts.lines.push_back({20 + 5 * written, height + 60, segment});
        written += static_cast<int>(segment.size()) + 4;
        // A node that is no region of the table has no position to label.
        if (node < 0 || node >= regionCount) continue;
        const BACOORdPAR& at = coords[static_cast<size_t>(node)];
        // Adding width moves the label onto the second picture, and 6 pixels a character shift it
        // left of the node. With height 400, a node at y 100 lands at 299.
        texts.nodeLabels.push_back({width + at.x - 6 * static_cast<int>(name.size()), height - 1 - at.y, name});
    }
    if (measure) KeepLabelsApart(texts.nodeLabels, measure);
    return texts;
}

void SpreadRegionLabels(std::vector<REGIONLABELPAR>& labels) {
    // The guard keeps size() - 1 from wrapping round on an empty vector.
    const size_t n = labels.empty() ? 0 : labels.size() - 1;
    for (size_t i = 1; i < n; ++i) {
        if (labels[i].nRegion <= 0) continue;
        // These stay valid through the inner loop, which moves only entries after i.
        const int xi = labels[i].x, yi = labels[i].y;
        for (size_t j = i + 1; j <= n; ++j) {
            if (labels[j].nRegion <= 0) continue;
            REGIONLABELPAR& other = labels[j];
            const int dx = std::abs(other.x - xi), dy = std::abs(other.y - yi);
            if (dx > kLabelBox || dy > kLabelBox) continue;
            // With dx 10 and dy 4 the later label moves 15 pixels in x, making the gap exactly 25.
            // Equal distances go to the y branch, so a label at the very same point moves 25
            // towards smaller y.
            if (dy < dx)
                other.x = static_cast<int16_t>(xi < other.x ? other.x + (kLabelBox - dx) : other.x - (kLabelBox - dx));
            else
                other.y = static_cast<int16_t>(yi < other.y ? other.y + (kLabelBox - dy) : other.y - (kLabelBox - dy));
        }
    }
}

std::vector<PlacedText> RegionSliceLabelTexts(const std::vector<REGIONLABELPAR>& labels, int sliceWidth,
                                              int sliceHeight, int clipWidth, const TextMeasure& measure) {
    const size_t n = labels.empty() ? 0 : labels.size() - 1;
    // Below 90 regions the numbers are Brodmann areas, which need their side; AAL indexes carry it.
    const bool withSide = n < 90;
    std::vector<QString> names;
    std::vector<PlacedText> texts;
    for (size_t i = 1; i <= n; ++i) {
        const REGIONLABELPAR& label = labels[i];
        if (label.nRegion <= 0) continue;
        // The side comes from the position in the table, not from nRegion, so the entries must
        // keep their order and entry 0 its place.
        const bool right = i % 2 == 0;
        QString name = QString::number(label.nRegion);
        if (withSide) name += right ? QLatin1Char('R') : QLatin1Char('L');
        const int x = (right ? sliceWidth + 20 : sliceWidth + 15) + label.x;
        // The view paints the second copy with its top edge at 20, so its foot is at sliceHeight +
        // 20 and label.y counts up from there.
        texts.push_back({x, sliceHeight + 20 - label.y, name});
        names.push_back(name);
    }
    // Has to come before the list below is appended, or the list entries would be pushed about as
    // well.
    if (measure) KeepLabelsApart(texts, measure);
    int column = 0, row = 1;
    for (const QString& name : names) {
        // A clipWidth of 600 allows x below 200, so columns at 20, 80 and 140 fit and the fourth
        // name opens a new row. That name fills column 0 itself, hence column restarts at 1.
        if (60 * column + 20 < clipWidth - 400) {
            texts.push_back({60 * column + 20, 60 * row + sliceHeight, name});
            ++column;
        } else {
            ++row;
            texts.push_back({20, 60 * row + sliceHeight, name});
            column = 1;
        }
    }
    return texts;
}

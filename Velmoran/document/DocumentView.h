#pragma once
// DocumentView: what the document and the commands it serves ask of the view that shows it. The view
// attaches itself to the document when it is made and detaches when it goes; without a view (a
// headless run, a test of the document alone) the document's callers skip these calls.

#include <string>

class DocumentView {
public:
    // Repaints the picture of the document's display mode.
    virtual void UpdateAllViews() = 0;
    // Makes sure the progress window exists and shows it over the view.
    virtual void ShowProgressWin() = 0;
    // Composes the three panes of the current slice bitmaps and repaints.
    virtual void DrawOrthoSlices() = 0;
    // Draws the document's 84 x 84 matrix picture centred.
    virtual void DrawMatrixImage() = 0;
    // Renders the 3D fibre tracks of an FA file and a direction file over an image.
    virtual void ShowDTITrack3D(const std::string& faPath, const std::string& directionPath,
                                const std::string& imagePath, int mode) = 0;

protected:
    ~DocumentView() = default;
};

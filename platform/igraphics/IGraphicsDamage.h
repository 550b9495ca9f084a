#pragma once
// A back end that paints nothing and records, for each vertical strip of an area, what each drawing call puts
// into the strip: a fingerprint of the call's part there and the rows that part reaches. Recording the same
// drawing code twice (before and after its data changed) and comparing the records gives the parts of the area
// whose pixels can differ between the two pictures: a control redraws only those.
//
// Why this is enough: a stroke, a text or an image changes only the pixels near what it draws, so a call whose
// part in a strip is the same changes nothing there that it did not change before, and one whose part differs
// changes only rows its old or new part reaches. A fill covers a pixel by the edges crossing its column; those
// above or below the visible rows count only for which columns they cross, so a fill whose edges moved changes
// only rows between its old and new visible edges, and reaches the top or bottom of the clip only when edges
// beyond it changed.
//
// UI thread only, like the editor it measures text with.

#include "platform/igraphics/IGraphics.h"

#include <cstdint>
#include <vector>

class IGraphicsDamage : public IGraphics
{
public:
  // measurer: the editor whose text metrics the drawing must see (the same texts fit the same boxes).
  IGraphicsDamage(IEditorDelegate& dlg, IGraphics& measurer);

  // Starts a new record over area (editor pixels), cut into strips stripWidth wide; the record made before is
  // kept for Compare. A record over a different area or strip width than the one before compares as all changed.
  // Clips are limited to clipArea, as a frame limits them to the control's rectangle.
  void Begin(const IRECT& area, float stripWidth, const IRECT& clipArea);
  // Records a call that draws over all of r what the fingerprint stands for (content the calls do not show, such
  // as the rows of a spectrogram). moves: a picture that scrolls (see Drawn).
  void AddArea(const IRECT& r, uint64_t fingerprint, bool moves = false);
  // Appends the parts of the area that can differ between the last two records, merged into at most maxRects
  // rectangles. all is set when the records cannot be compared (no record before, another area).
  void Compare(std::vector<IRECT>& out, size_t maxRects, bool& all) const;
  // Appends the parts of the area that the calls of the last two records reach, but the areas added as moving,
  // merged into at most maxRects rectangles: what lies over a picture that scrolls, in this frame and the one
  // before. Returns false, appending nothing, when the records cannot be compared.
  bool Drawn(std::vector<IRECT>& out, size_t maxRects) const;
  // Forgets the record made before, so that the next Compare reports everything.
  void Reset();

  bool IsContextReady() const override { return true; }

protected:
  void DoFillPath(const IPattern& pattern, const IFillOptions& options, float weight) override;
  void DoStrokePath(const IPattern& pattern, float thickness, const IStrokeOptions& options, float weight) override;
  void DoSetClip(const IRECT& r) override { mClip = r; }
  void DoDrawBitmap(const IBitmap& bitmap, const IRECT& dest, float srcX, float srcY, float weight) override;
  void DoDrawText(const IText& text, const char* str, const IRECT& bounds, float weight) override;
  void DoMeasureText(const IText& text, const char* str, float& width, float& ascent, float& descent) override;
  void DoStartLayer(ILayer&) override { ++mLayerDepth; }
  void DoEndLayer() override { --mLayerDepth; }
  void DoDrawLayer(const ILayer& layer, float weight) override;
  void DoDrawSnapshot(const ILayer& layer) override;
  void DoSaveState() override { mClipStack.push_back(mClip); }
  void DoRestoreState() override;

private:
  // One call's part in one strip.
  struct Part
  {
    uint32_t call = 0;
    uint64_t inside = 0, above = 0, below = 0; // fingerprints of what lies within, above and below the clip
    float top = 0.f, bottom = 0.f;             // rows reached within the clip, valid when hasInside
    float clipTop = 0.f, clipBottom = 0.f;
    bool hasInside = false, hasAbove = false, hasBelow = false;
    bool moves = false; // an area added as a moving picture
  };
  struct Strip
  {
    std::vector<Part> parts;
  };
  struct Record
  {
    IRECT area;
    float stripWidth = 0.f;
    std::vector<Strip> strips;
    bool valid = false;
  };

  // Adds to the strips it crosses what a call puts between x0 and x1 (editor pixels) over rows y0 to y1, limited
  // to the clip. fillEdge: an edge of a fill, which still counts above or below the clip.
  void Touch(float x0, float y0, float x1, float y1, uint64_t fingerprint, bool fillEdge = false);
  // The path's segments, each with its own extent; pad grows each extent (half a stroke and its joins).
  void TouchPath(uint64_t style, float pad, bool fill);
  uint64_t Style(const IPattern& pattern, float weight, uint64_t kind) const;
  // Rows a part can change when it appears, disappears or changes beyond the clip.
  static void Reach(const Part& p, bool edges, float& top, float& bottom, bool& any);
  // Joins each strip's rows (sorted in place) into rectangles, runs across strips, merged into at most maxRects.
  static void RowsToRects(const Record& rec, std::vector<std::vector<std::pair<float, float>>>& rows,
                          std::vector<IRECT>& out, size_t maxRects);
  // Each strip's rows for RowsToRects, kept from call to call with their storage.
  std::vector<std::vector<std::pair<float, float>>>& StripRows(size_t strips) const;
  mutable std::vector<std::vector<std::pair<float, float>>> mStripRows;

  IGraphics& mMeasurer;
  Record mRecords[2];
  int mCurrent = 0;
  uint32_t mCall = 0;
  IRECT mClip;
  std::vector<IRECT> mClipStack;
  int mLayerDepth = 0;
  bool mMoving = false;      // the call being recorded is a moving picture
  uint64_t mChangeCount = 0; // layers and snapshots count as changed in every record
};

// Draws the built-in sheet theme: the picture at 1x and 2x and its theme info. Run by the
// "theme_regenerate" target; its output beside this file is committed and compiled in.
//
// Every piece lies where the theme info says; the pixels that the info names for fonts and tints
// hold exactly the colours listed in Swatches.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace {

// The size follows from the lowest and rightmost cut in the info, ExpandedData at
// "129,108,149,128": cuts include their last pixel, so 150 columns and 129 rows just hold it. A
// piece placed further out needs these raised.
constexpr int PictureWidth = 150;
constexpr int PictureHeight = 129;

struct TSwatch
{
  // Position in pixels of the 1x picture, the same numbers that the info gives in Color and
  // ColorOver.
  int X, Y;
  QRgb Color; // unpremultiplied ARGB
};

// Each position stands a second time in Info, as Color for a font or ColorOver for a tint, and the
// two must change together. The pixels lie in the gaps between cuts: 24,0 to 24,3 sit right of the
// element frame, which ends at column 22. Inside a cut a swatch would show up as a coloured dot in
// that piece.
const TSwatch Swatches[] = {
    {26, 0, qRgba(229, 234, 255, 255)},  // ElementFont
    {28, 0, qRgba(0, 0, 0, 255)},        // CodeFont
    {29, 0, qRgba(0, 0, 0, 255)},        // FixedFont
    {30, 0, qRgba(0, 0, 0, 255)},        // ArtFont
    {31, 0, qRgba(142, 137, 104, 255)},  // CommentFont
    {24, 0, qRgba(67, 101, 254, 133)},   // Element
    {24, 1, qRgba(115, 168, 223, 133)},  // ElementExpression
    {24, 2, qRgba(13, 98, 195, 133)},    // ElementTechnical
    {24, 3, qRgba(174, 117, 224, 133)},  // ElementCommand
    {16, 29, qRgba(213, 224, 249, 133)}, // Field
    {16, 30, qRgba(223, 199, 249, 133)}, // Name
    {16, 31, qRgba(242, 213, 202, 133)}, // NamePrivate
    {16, 32, qRgba(205, 242, 225, 133)}, // NamePublic
};

// The coordinates here are repeated by hand in the Draw functions, so moving a Cut means moving
// its drawing too. Some entries share one cut and differ only in their tint, as the four Element
// kinds do; redrawing such a piece changes all of them. One text describes both picture sizes, in
// 1x pixels.
const char* const Info = R"(<ThemeInfo>
	<ElementFont Name="Seqoe,Arial,DejaVu Sans" Size="10" Color="26,0"/>
	<CodeFont Name="Seqoe,Arial,DejaVu Sans" Size="10" Color="28,0"/>
	<FixedFont Name="Courier New,DejaVu Sans Mono" Size="10" Color="29,0"/>
	<ArtFont Name="Times New Roman,DejaVu Serif" Size="13" Color="30,0"/>
	<CommentFont Name="Seqoe,Arial,DejaVu Sans" Size="9" Italic="1" Color="31,0"/>
	<CheckBox FillModeClient="2" Margins="4,1,4,2" Padding="2,0,2,0"/>
	<CheckBoxChecked Cut="26,51,39,64" Zone="14,0,0,0" Padding="14,1,2,1"/>
	<CheckBoxUnchecked Cut="41,51,54,64" Zone="14,0,0,0" Padding="14,1,2,1"/>
	<Collapsed Cut="54,108,74,128" Margins="-2,-2,-2,-2"/>
	<CollapsedData Cut="104,108,124,128"/>
	<Comment Cut="59,0,77,13" Zone="4,7,7,3" Padding="6,2,9,2" Margins="0,0,0,1"/>
	<Container Cut="1,29,13,43" Zone="6,6,6,6" Padding="6,1,6,1" Margins="4,4,4,4"/>
	<Description Cut="80,0,108,15" Zone="14,9,4,4" Padding="14,2,7,4" MouseTransparent="8,0,2,2" Margins="-3,-5,0,0"/>
	<Element Cut="0,0,22,22" Zone="11,11,11,11" ColorOver="24,0"/>
	<ElementCommand Cut="0,0,22,22" Zone="11,11,11,11" ColorOver="24,3"/>
	<ElementExpression Cut="0,0,22,22" Zone="11,11,11,11" ColorOver="24,1"/>
	<ElementTechnical Cut="0,0,22,22" Zone="11,11,11,11" ColorOver="24,2"/>
	<Expanded Cut="79,108,99,128"/>
	<ExpandedData Cut="129,108,149,128"/>
	<ExternalEditingMode Cut="33,0,40,7" FillModeClient="1"/>
	<Error Cut="71,51,84,64"/>
	<Field Cut="0,29,14,43" Zone="7,6,7,6" Padding="7,1,7,1" Margins="3,4,3,4" ColorOver="16,29"/>
	<FrameDot Cut="34,87,39,92" Zone="1,1,1,1" FillModeLeft="1" FillModeTop="1" FillModeRight="1" FillModeBottom="1" FillModeClient="2"/>
	<FrameSingle Cut="29,87,33,91" Zone="1,1,1,1" Padding="3,1,3,1"/>
	<ImageChess Cut="30,16,41,27" Padding="1,1,1,1" FillModeClient="1"/>
	<ImageContainer Cut="1,29,13,43" Zone="6,6,6,6" Padding="2,2,2,2" Margins="4,4,4,4"/>
	<Line Cut="64,15,78,15" Zone="0,1,0,0"/>
	<LogicFrame Cut="33,97,52,117" Zone="7,7,7,8" Padding="0,0,0,0" FillModeLeft="1" FillModeTop="1" FillModeRight="1" FillModeBottom="1" FillModeClient="2"/>
	<Mark Cut="41,0,47,6" Zone="3,3,3,3" FillModeClient="2"/>
	<Name Cut="0,29,14,43" Zone="7,6,7,6" Padding="7,1,7,1" Margins="3,4,3,4" ColorOver="16,30"/>
	<NamePrivate Cut="0,29,14,43" Zone="7,6,7,6" Padding="7,1,7,1" Margins="3,4,3,4" ColorOver="16,31"/>
	<NamePublic Cut="0,29,14,43" Zone="7,6,7,6" Padding="7,1,7,1" Margins="3,4,3,4" ColorOver="16,32"/>
	<NeedValue Cut="56,51,69,64"/>
	<Referenced Cut="46,89,52,95"/>
	<Sheet FillModeClient="2" Padding="6,2,6,2"/>
	<Substitution Cut="26,29,40,49" Zone="6,6,6,6" Padding="7,0,7,0"/>
	<SubstitutionBegin Cut="52,29,59,49" Zone="6,6,1,6" Padding="7,0,7,0"/>
	<SubstitutionContinue Cut="61,29,62,49" Zone="0,6,1,6" Padding="7,0,7,0"/>
	<SubstitutionEnd Cut="64,29,70,49" Zone="0,6,6,6" Padding="7,0,7,0"/>
	<Unaccepted Cut="43,16,54,26" Zone="2,2,2,2" Padding="3,1,3,1"/>
</ThemeInfo>
)";

// Inclusive cut as the info gives it, as a rectangle of logical pixels.
QRectF Cut(int ALeft, int ATop, int ARight, int ABottom)
{
  // The right and bottom pixels belong to the piece, hence the + 1: Cut(0, 0, 22, 22) is 23 by 23,
  // and the Line cut from row 15 to row 15 is one row high, not empty.
  return QRectF(ALeft, ATop, ARight - ALeft + 1, ABottom - ATop + 1);
}

// A 1-pixel line along the inside of ARect (logical pixels): the pen sits on pixel centres.
QRectF Inside(const QRectF& ARect, qreal AInset = 0)
{
  // Without the half pixel a 1-pixel pen would straddle two columns and blur. For the element
  // frame the left line runs at x = 0.5 and fills column 0 exactly; the right one runs at 22.5 and
  // fills column 22. AInset moves the line further in by whole pixels.
  return ARect.adjusted(0.5 + AInset, 0.5 + AInset, -0.5 - AInset, -0.5 - AInset);
}

// Lets the Draw functions work in 1x pixels at either scale. It paints on the caller's image,
// which must outlive it and may be read or replaced only after it is destroyed.
class TPainter
{
public:
  explicit TPainter(QImage& AImage, int AScale) : P(&AImage), Scale(AScale)
  {
    P.setRenderHint(QPainter::Antialiasing);
    // Shapes and pen widths are scaled as they are drawn, so the 2x picture is drawn sharply and
    // not enlarged: a pen of width 1 covers two real pixels there.
    P.scale(AScale, AScale);
  }
  QPainter P;
  int Scale;

  // An invalid colour, QColor(), leaves out the fill or the border. The pen and brush stay set
  // afterwards, so code that draws through P directly has to set its own first.
  void Frame(const QRectF& ARect, qreal ARadius, const QColor& AFill, const QColor& ABorder)
  {
    P.setPen(ABorder.isValid() ? QPen(ABorder, 1) : QPen(Qt::NoPen));
    P.setBrush(AFill.isValid() ? QBrush(AFill) : QBrush(Qt::NoBrush));
    P.drawRoundedRect(Inside(ARect), ARadius, ARadius);
  }
  // Independent of the current pen and brush; with whole coordinates the edges stay hard despite
  // antialiasing.
  void Pixels(const QRectF& ARect, const QColor& AColor) { P.fillRect(ARect, AColor); }
};

// Element kinds: a crisp rounded frame with a faint fill; the tint colours both.
void DrawElement(TPainter& A)
{
  const QRectF r = Cut(0, 0, 22, 22);
  A.Frame(r, 5, QColor(255, 255, 255, 70), QColor(96, 102, 116));
}

// Fields, names and containers share one picture: a white box with a quiet border. The outer
// column on either side is a faint halo, so the container (cut one column in) ends at the border.
void DrawField(TPainter& A)
{
  const QRectF r = Cut(0, 29, 14, 43);
  // The halo spans columns 0 to 14 and must come first: the white box then covers columns 1 to 13,
  // which is the Container cut, and leaves the halo visible only in columns 0 and 14.
  A.Frame(r, 3.5, QColor(0, 0, 0, 0), QColor(120, 130, 150, 40));
  A.Frame(r.adjusted(1, 0, -1, 0), 3, QColor(255, 255, 255), QColor(128, 136, 152));
}

// The outline runs clockwise from the top left, with three corners rounded by 2 and the top right
// one cut off by the fold. The last curve ends at the starting point, so the path needs no
// explicit closing.
void DrawComment(TPainter& A)
{
  const QRectF r = Cut(59, 0, 77, 13);
  const QRectF body = Inside(r);
  QPainterPath path;
  const qreal fold = 5;
  path.moveTo(body.left() + 2, body.top());
  path.lineTo(body.right() - fold, body.top());
  path.lineTo(body.right(), body.top() + fold);
  path.lineTo(body.right(), body.bottom() - 2);
  path.quadTo(body.right(), body.bottom(), body.right() - 2, body.bottom());
  path.lineTo(body.left() + 2, body.bottom());
  path.quadTo(body.left(), body.bottom(), body.left(), body.bottom() - 2);
  path.lineTo(body.left(), body.top() + 2);
  path.quadTo(body.left(), body.top(), body.left() + 2, body.top());
  A.P.setPen(QPen(QColor(206, 192, 132), 1));
  A.P.setBrush(QColor(255, 249, 222));
  A.P.drawPath(path);
  QPainterPath corner;
  // Left open on purpose of drawing: the brush still fills the triangle, while the pen strokes
  // only its two inner edges, as the slanted edge already belongs to the outline.
  corner.moveTo(body.right() - fold, body.top());
  corner.lineTo(body.right() - fold, body.top() + fold);
  corner.lineTo(body.right(), body.top() + fold);
  A.P.setBrush(QColor(240, 228, 180));
  A.P.drawPath(corner);
}

// The bubble leaves 8 pixels at the left and 2 at the right and bottom, the same numbers as
// MouseTransparent="8,0,2,2" in the info; change both together.
void DrawDescription(TPainter& A)
{
  const QRectF r = Cut(80, 0, 108, 15);
  // The left strip is mouse-transparent: the bubble starts after it, with a pointer into it.
  const QRectF bubble = r.adjusted(8, 0, -2, -2);
  A.Frame(bubble, 4, QColor(244, 246, 250), QColor(176, 184, 200));
  QPainterPath pointer;
  // An open path again: the pen draws the two slanted sides but no line across the base, where the
  // pointer joins the bubble.
  pointer.moveTo(bubble.left() + 0.5, 4);
  pointer.lineTo(r.left() + 3, 7.5);
  pointer.lineTo(bubble.left() + 0.5, 10);
  A.P.setPen(QPen(QColor(176, 184, 200), 1));
  A.P.setBrush(QColor(244, 246, 250));
  A.P.drawPath(pointer);
  // A small "i" in the fixed left band.
  A.Pixels(QRectF(r.left() + 11, 3, 2, 2), QColor(110, 130, 170));
  A.Pixels(QRectF(r.left() + 11, 6, 2, 5), QColor(110, 130, 170));
}

void DrawExternalEditing(TPainter& A)
{
  // Diagonal hatching that tiles without seams.
  const QRectF r = Cut(33, 0, 40, 7);
  // The pattern repeats every 4 pixels and the tile is 8 wide and high, so column 8 of a row would
  // equal column 0 of the next tile and the diagonals run on.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 4 == 0) A.Pixels(QRectF(r.left() + x, r.top() + y, 1, 1), QColor(70, 110, 190, 60));
}

void DrawMark(TPainter& A)
{
  const QRectF r = Cut(41, 0, 47, 6);
  A.P.setPen(QPen(QColor(236, 150, 20, 230), 2));
  A.P.setBrush(Qt::NoBrush);
  // A 2-pixel pen is sharp on whole coordinates, so this insets by 1 instead of using Inside. The
  // line covers the two outer pixels of each side and leaves a clear 3 by 3 middle in the 7 by 7
  // cut.
  A.P.drawRoundedRect(r.adjusted(1, 1, -1, -1), 2, 2);
}

void DrawLine(TPainter& A)
{
  A.Pixels(Cut(64, 15, 78, 15), QColor(200, 206, 218));
}

void DrawUnaccepted(TPainter& A)
{
  A.Frame(Cut(43, 16, 54, 26), 1.5, QColor(255, 240, 238), QColor(200, 84, 74));
}

void DrawImageChess(TPainter& A)
{
  // The 12 by 12 tile holds two grey and two white squares of 6 pixels. Set side by side, the
  // white top right square meets the grey top left one of the next tile, so the board continues.
  const QRectF r = Cut(30, 16, 41, 27);
  A.Pixels(r, QColor(255, 255, 255));
  A.Pixels(QRectF(r.left(), r.top(), 6, 6), QColor(226, 228, 232));
  A.Pixels(QRectF(r.left() + 6, r.top() + 6, 6, 6), QColor(226, 228, 232));
}

// The open-ended pieces are cut from wider frames by a clip, so their unwanted caps fall outside
// it. The frame for the beginning reaches column 71 and would otherwise paint over the two pieces
// to its right.
void DrawSubstitutions(TPainter& A)
{
  const QColor fill(232, 246, 243), border(84, 150, 138);
  A.Frame(Cut(26, 29, 40, 49), 6, fill, border);
  // Begin: the left cap with one column of the middle; end: the right cap; continue: the middle.
  A.P.save();
  A.P.setClipRect(Cut(52, 29, 59, 49));
  A.Frame(QRectF(52, 29, 20, 21), 6, fill, border);
  A.P.restore();
  A.P.save();
  A.P.setClipRect(Cut(61, 29, 62, 49));
  // The frame runs from 50 to 80 and its rounded corners stay well away from columns 61 and 62, so
  // the clip keeps just the fill with the straight top and bottom borders.
  A.Frame(QRectF(50, 29, 30, 21), 6, fill, border);
  A.P.restore();
  A.P.save();
  A.P.setClipRect(Cut(64, 29, 70, 49));
  A.Frame(QRectF(51, 29, 20, 21), 6, fill, border);
  // Ends the last clip; if it stayed, the pieces drawn after this one would be cut away.
  A.P.restore();
}

// ALeft is the left column of the cut. The 11-pixel box in the 14-pixel cut leaves one pixel free
// at the left and top and two at the right and bottom. The rows are fixed, so both boxes must stay
// in the band that starts at row 51.
void DrawCheckBox(TPainter& A, int ALeft, bool AChecked)
{
  const QRectF box(ALeft + 1, 52, 11, 11);
  if (AChecked) {
    A.Frame(box, 2.5, QColor(58, 110, 210), QColor(44, 90, 180));
    QPainterPath tick;
    tick.moveTo(box.left() + 2.5, box.top() + 5.5);
    tick.lineTo(box.left() + 4.8, box.top() + 8);
    tick.lineTo(box.left() + 8.8, box.top() + 3);
    A.P.setPen(QPen(QColor(255, 255, 255), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    A.P.setBrush(Qt::NoBrush);
    A.P.drawPath(tick);
  } else {
    A.Frame(box, 2.5, QColor(255, 255, 255), QColor(128, 136, 152));
  }
}

// Draws a white question or exclamation mark on a 13-pixel disc centred in its 14-pixel cut: with
// ALeft 56 the disc runs from 56.5 to 69.5 and cx is 63.
void DrawSign(TPainter& A, int ALeft, const QColor& AColor, bool AQuestion)
{
  const QRectF circle(ALeft + 0.5, 51.5, 13, 13);
  A.P.setPen(Qt::NoPen);
  A.P.setBrush(AColor);
  A.P.drawEllipse(circle);
  A.P.setBrush(Qt::white);
  const qreal cx = circle.center().x();
  if (AQuestion) {
    QPainterPath hook;
    hook.moveTo(cx - 2.3, 55.8);
    hook.cubicTo(cx - 2.3, 53.2, cx + 2.6, 53.2, cx + 2.6, 55.8);
    hook.cubicTo(cx + 2.6, 57.6, cx, 57.6, cx, 59.4);
    A.P.setPen(QPen(Qt::white, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    A.P.setBrush(Qt::NoBrush);
    A.P.drawPath(hook);
    // The dot below is shared by both signs and needs no pen and a white brush. With the hook's
    // settings it would come out as a thick ring.
    A.P.setPen(Qt::NoPen);
    A.P.setBrush(Qt::white);
  } else {
    A.P.drawRoundedRect(QRectF(cx - 0.9, 54.2, 1.8, 5.6), 0.9, 0.9);
  }
  A.P.drawEllipse(QPointF(cx, 61.4), 1.05, 1.05);
}

void DrawReferenced(TPainter& A)
{
  A.P.setPen(Qt::NoPen);
  A.P.setBrush(QColor(58, 110, 210));
  A.P.drawEllipse(QRectF(46.5, 89.5, 6, 6));
}

void DrawFrames(TPainter& A)
{
  // Single: a 1-pixel border around a clear middle.
  const QRectF single = Cut(29, 87, 33, 91);
  // Radius 0 gives square corners, and the missing fill leaves the inner 3 by 3 pixels
  // transparent.
  A.Frame(single, 0, QColor(), QColor(150, 158, 172));
  // Dotted: every other pixel of the border; the 4-pixel edge bands tile seamlessly.
  const QRectF dot = Cut(34, 87, 39, 92);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      const bool edge = i == 0 || j == 0 || i == 5 || j == 5;
      // Along the top edge pixels 0, 2 and 4 are painted. The band between the corners is off, on,
      // off, on, so repeating it keeps the dots alternating.
      if (edge && (i + j) % 2 == 0)
        A.Pixels(QRectF(dot.left() + i, dot.top() + j, 1, 1), QColor(110, 118, 132));
    }
}

void DrawLogicFrame(TPainter& A)
{
  const QRectF r = Cut(33, 97, 52, 117);
  // A soft shadow under the bottom edge, then the frame: straight edges, so the bands tile.
  A.P.setPen(QPen(QColor(40, 50, 70, 28), 1));
  A.P.setBrush(Qt::NoBrush);
  // Moved down one row, the shadow shows below the frame only in row 117, since the frame ends at
  // row 116. It is drawn first so that the frame covers its sides; its top edge falls on row 98,
  // where the highlight goes over it.
  A.P.drawRoundedRect(Inside(r.adjusted(0, 1, 0, 0)), 5, 5);
  A.Frame(r.adjusted(0, 0, 0, -1), 5, QColor(), QColor(150, 162, 186));
  A.P.setPen(QPen(QColor(255, 255, 255, 200), 1));
  // One pixel inside the border, with the radius reduced from 5 to 4 so that the highlight runs
  // parallel to it in the corners.
  A.P.drawRoundedRect(Inside(r.adjusted(0, 0, 0, -1), 1), 4, 4);
}

// The 15-pixel button leaves 3 pixels free on each side of its 21-pixel cut. Around the centre,
// 64.5 and 118.5 for ALeft 54, the chevron points down when expanded and right when collapsed;
// AData selects the blue colours.
void DrawExpandButton(TPainter& A, int ALeft, bool AExpanded, bool AData)
{
  const QRectF button(ALeft + 3, 111, 15, 15);
  A.Frame(button, 3.5, AData ? QColor(226, 236, 252) : QColor(250, 251, 253),
          AData ? QColor(88, 124, 196) : QColor(150, 158, 172));
  const QPointF c = button.center();
  QPainterPath chevron;
  if (AExpanded) {
    chevron.moveTo(c.x() - 3.5, c.y() - 1.5);
    chevron.lineTo(c.x(), c.y() + 2);
    chevron.lineTo(c.x() + 3.5, c.y() - 1.5);
  } else {
    chevron.moveTo(c.x() - 1.5, c.y() - 3.5);
    chevron.lineTo(c.x() + 2, c.y());
    chevron.lineTo(c.x() - 1.5, c.y() + 3.5);
  }
  A.P.setPen(QPen(AData ? QColor(40, 80, 160) : QColor(70, 78, 92), 1.6, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
  A.P.setBrush(Qt::NoBrush);
  A.P.drawPath(chevron);
}

// Paints all pieces at the given scale, then converts the image and sets the swatches. That order
// keeps the swatch colours exact.
QImage DrawPicture(int AScale)
{
  QImage image(PictureWidth * AScale, PictureHeight * AScale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is converted and replaced below.
    TPainter a(image, AScale);
    DrawElement(a);
    DrawField(a);
    DrawComment(a);
    DrawDescription(a);
    DrawExternalEditing(a);
    DrawMark(a);
    DrawLine(a);
    DrawUnaccepted(a);
    DrawImageChess(a);
    DrawSubstitutions(a);
    DrawCheckBox(a, 26, true);
    DrawCheckBox(a, 41, false);
    DrawSign(a, 56, QColor(226, 146, 24), true);
    DrawSign(a, 71, QColor(208, 56, 50), false);
    DrawReferenced(a);
    DrawFrames(a);
    DrawLogicFrame(a);
    DrawExpandButton(a, 54, false, false);
    DrawExpandButton(a, 79, true, false);
    DrawExpandButton(a, 104, false, true);
    DrawExpandButton(a, 129, true, true);
  }
  // Premultiplied pixels lose precision at partial alpha: green 101 at alpha 133 is stored as 53,
  // which divides back to about 101.6. Converting first lets setPixel store the listed values
  // unchanged.
  image = image.convertToFormat(QImage::Format_ARGB32);
  // Sets the colour without blending and fills a whole block per logical pixel: at scale 2 the
  // swatch at 24,1 covers columns 48 and 49 and rows 2 and 3.
  for (const TSwatch& s : Swatches)
    for (int y = 0; y < AScale; ++y)
      for (int x = 0; x < AScale; ++x)
        image.setPixel(s.X * AScale + x, s.Y * AScale + y, s.Color);
  return image;
}

} // namespace

// Works without an application object because it only paints shapes on images; drawing text here
// would need a QGuiApplication for the fonts. Returns 2 for wrong arguments and 1 when a file
// cannot be written.
int main(int AArgc, char** AArgv)
{
  if (AArgc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", AArgv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(AArgv[1]);
  const QString base = folder + QStringLiteral("/OmnipadDefaultTheme");
  // The folder must already exist, as saving does not create it. If the first picture fails, the
  // second is not tried.
  if (!DrawPicture(1).save(base + QStringLiteral("Image.png"), "PNG") ||
      !DrawPicture(2).save(base + QStringLiteral("Image@2x.png"), "PNG")) {
    std::fprintf(stderr, "cannot write the pictures into %s\n", AArgv[1]);
    return 1;
  }
  QFile info(base + QStringLiteral("Info.txt"));
  // Writing goes through a buffer, so a full disk may show only at the flush; without that check
  // the program could report success for a cut-off file. Opening for writing empties an existing
  // file first.
  if (!info.open(QIODevice::WriteOnly) || info.write(Info) < 0 || !info.flush()) {
    std::fprintf(stderr, "cannot write the theme info into %s\n", AArgv[1]);
    return 1;
  }
  return 0;
}

#pragma once
// QR codes for the equipment labels: the symbol comes from libqrencode (error correction M, the
// text as 8-bit bytes, so any scanner reads it back unchanged) and is drawn as filled squares, so
// it stays sharp at any zoom and in a PDF.
#include <QByteArray>
#include <QRectF>
#include <vector>

class QPainter;

namespace zeph {

struct QrSymbol {
    int size = 0;           // modules per side; 0 when the text could not be encoded
    std::vector<bool> dark; // size * size, row by row
    bool at(int x, int y) const { return dark[size_t(y) * size_t(size) + size_t(x)]; }
};

// The symbol of `text` (UTF-8 bytes). Throws std::runtime_error when the text is too long for a
// QR code or the library fails.
QrSymbol EncodeQr(const QByteArray& text);

// The modules a symbol needs with its quiet zone (four modules each side).
inline int QrSideModules(const QrSymbol& s) {
    return s.size + 8;
}

// Draws the symbol into the square `box` (its quiet zone included), dark modules in black as one
// filled path of rectangles: neighbouring modules merge, so no seam shows between them.
void DrawQr(QPainter& painter, const QRectF& box, const QrSymbol& symbol);

} // namespace zeph

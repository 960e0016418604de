#include "printing/QrCode.h"

#include <QPainter>
#include <QPainterPath>
#include <qrencode.h>

#include <memory>
#include <stdexcept>

namespace zeph {

QrSymbol EncodeQr(const QByteArray& text) {
    // Data mode (8-bit) keeps every byte as it is; version 0 lets the library pick the smallest.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.constData()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    if (!code) throw std::runtime_error("二维码生成失败（编码过长）");
    QrSymbol s;
    s.size = code->width;
    s.dark.resize(size_t(s.size) * size_t(s.size));
    for (int i = 0; i < s.size * s.size; ++i)
        s.dark[size_t(i)] = (code->data[i] & 1) != 0;
    return s;
}

void DrawQr(QPainter& painter, const QRectF& box, const QrSymbol& symbol) {
    if (symbol.size <= 0) return;
    const double m = box.width() / QrSideModules(symbol);
    const double x0 = box.left() + 4 * m, y0 = box.top() + 4 * m;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // One rectangle per horizontal run of dark modules keeps the path small.
    for (int y = 0; y < symbol.size; ++y) {
        int x = 0;
        while (x < symbol.size) {
            if (!symbol.at(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < symbol.size && symbol.at(end, y))
                ++end;
            path.addRect(QRectF(x0 + x * m, y0 + y * m, (end - x) * m, m));
            x = end;
        }
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPath(path);
    painter.restore();
}

} // namespace zeph

#include "printing/QrCode.h"

#include <QPainter>
#include <QPainterPath>
#include <qrencode.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace zeph {

QrSymbol EncodeQr(const QByteArray& text) {
    std::unique_ptr<QRinput, void (*)(QRinput*)> input(QRinput_new2(0, QR_ECLEVEL_M), QRinput_free);
    if (!input) throw std::runtime_error("二维码生成失败");
    // A code of plain ASCII goes in as it is. Other characters are UTF-8 with the designator that
    // says so; without it readers guess a Japanese code page for the bytes.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char ch) { return uchar(ch) < 0x80; });
    if (!ascii && QRinput_appendECIheader(input.get(), 26) != 0) throw std::runtime_error("二维码生成失败");
    // Data mode (8-bit) keeps every byte; version 0 lets the library pick the smallest symbol.
    if (QRinput_append(input.get(), QR_MODE_8, int(text.size()),
                       reinterpret_cast<const unsigned char*>(text.constData())) != 0)
        throw std::runtime_error("二维码生成失败（编码过长）");
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeInput(input.get()), QRcode_free);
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

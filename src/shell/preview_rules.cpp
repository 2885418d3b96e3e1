/*
 * Converts the speaker menu's linear volume into a logarithmic attenuation and a sample gain, and
 * scales 16-bit samples by that gain. It also saves an RGB24 picture as a 24-bit bottom-up bitmap
 * file. VolumeGain builds on VolumeHundredthsDb, and ApplyGain takes its result; WriteBitmap24
 * stands alone.
 */
#include "shell/preview_rules.h"

#include <algorithm>
#include <cmath>

#include <QByteArray>
#include <QSaveFile>
#include <QtEndian>

namespace trevalux {

int VolumeHundredthsDb(int ALinear)
{
    const int v = std::clamp(ALinear, 0, kVolumeLinearMax);
    // The +1 keeps the logarithm defined at volume 0, which then gives -10000.
    return static_cast<int>(std::lround(std::log(v + 1.0) * 1085.73)) - 10000;
}

double VolumeGain(int ALinear)
{
    // Hundredths of a decibel divided by 2000 is the amplitude exponent: linear 6000 gives -554,
    // so 10^-0.277, about 0.528.
    return std::pow(10.0, VolumeHundredthsDb(ALinear) / 2000.0);
}

void ApplyGain(int16_t* ASamples, size_t ACount, double AGain)
{
    // A gain of 1 (full volume) leaves the samples untouched. Every smaller positive gain only
    // shrinks magnitudes, so the rounded products stay within int16_t.
    if (AGain >= 1.0)
        return;
    for (size_t i = 0; i < ACount; ++i)
        ASamples[i] = static_cast<int16_t>(std::lround(ASamples[i] * AGain));
}

namespace {

template <typename T> void Put(QByteArray& AOut, qsizetype AAt, T AValue)
{
    qToLittleEndian(AValue, AOut.data() + AAt);
}

} // namespace

bool WriteBitmap24(const QString& APath, int AWidth, int AHeight, const uint8_t* ARgb, QString& AError)
{
    if (AWidth <= 0 || AHeight <= 0 || !ARgb) {
        AError = QStringLiteral("no picture");
        return false;
    }
    constexpr qsizetype kHeaderSize = 14 + 40;
    // For width 5, 15 bytes round up to 16. The zero-filled buffer leaves the padding bytes at 0,
    // and the compression field at offset 30 stays 0 as well.
    const qsizetype row = (qsizetype(AWidth) * 3 + 3) & ~qsizetype(3); // rows are padded to 4 bytes
    const qsizetype image = row * AHeight;
    QByteArray out(kHeaderSize + image, '\0');
    out[0] = 'B';
    out[1] = 'M';
    Put<quint32>(out, 2, static_cast<quint32>(kHeaderSize + image));
    Put<quint32>(out, 10, kHeaderSize);
    Put<quint32>(out, 14, 40);
    Put<qint32>(out, 18, AWidth);
    Put<qint32>(out, 22, AHeight); // positive: bottom row first
    Put<quint16>(out, 26, 1);
    Put<quint16>(out, 28, 24);
    Put<quint32>(out, 34, static_cast<quint32>(image));
    Put<qint32>(out, 38, 2835); // 72 dots per inch
    Put<qint32>(out, 42, 2835);
    for (int y = 0; y < AHeight; ++y) {
        // Output row y takes input row AHeight - 1 - y, so the first row in the file is the bottom
        // row of the picture.
        const uint8_t* source = ARgb + qsizetype(AHeight - 1 - y) * AWidth * 3;
        auto* dest = reinterpret_cast<uint8_t*>(out.data()) + kHeaderSize + y * row;
        for (int x = 0; x < AWidth; ++x) {
            dest[3 * x] = source[3 * x + 2]; // blue, green, red
            dest[3 * x + 1] = source[3 * x + 1];
            dest[3 * x + 2] = source[3 * x];
        }
    }
    QSaveFile file(APath);
    // QSaveFile writes to a temporary file and only commit puts it at APath, so a failed write
    // leaves no partial file there.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        AError = file.errorString();
        return false;
    }
    return true;
}

} // namespace trevalux

// What became of one packet on its way through a decoder: an expected
// outcome of the main loop, not an error that ends the run (those throw
// FFMpegException). A refused packet keeps the library's own error code.
//
// Example:
//   const TPacketStatus status = ProcessPacket(ist, index, pkt);
//   if (!status.Ok())
//       Log(1, "Error while decoding stream ...");   // and go on with the next packet
#pragma once

namespace trevalux {

enum class TPacketResult {
    prDone, // decoded and passed on, copied, or nothing was left to do
    prDecodeError, // the decoder refused the packet or a frame of it; the loop goes on
};

struct [[nodiscard]] TPacketStatus {
    TPacketResult Result = TPacketResult::prDone;
    int LibraryError = 0; // the library's AVERROR for prDecodeError, else 0

    static TPacketStatus Done() { return {}; }
    static TPacketStatus DecodeError(int ALibraryError)
    {
        return {TPacketResult::prDecodeError, ALibraryError};
    }
    bool Ok() const { return Result == TPacketResult::prDone; }
};

} // namespace trevalux

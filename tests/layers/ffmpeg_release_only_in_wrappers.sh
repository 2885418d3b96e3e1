#!/bin/sh
# Media-library objects are released only by the RAII wrappers in
# src/engine/av/; any free or close call elsewhere is a leak or a double free
# waiting to happen.
root=${1:-.}
pattern='\b(ff::)?(av_free|av_freep|av_frame_free|av_packet_free|avcodec_free_context|avcodec_close|avformat_free_context|avformat_close_input|avio_closep?|avio_context_free|sws_freeContext|swr_free|av_dict_free|av_fifo_freep2|av_audio_fifo_free|av_bsf_free|avsubtitle_free|avcodec_parameters_free)[[:space:]]*\('
hits=$(grep -rnE "$pattern" "$root/src" --include='*.cpp' --include='*.h' 2>/dev/null \
       | grep -v "^$root/src/engine/av/")
if [ -n "$hits" ]; then
    echo "media-library release calls outside src/engine/av/:"
    echo "$hits"
    exit 1
fi
echo "media-library objects are released only by their wrappers"

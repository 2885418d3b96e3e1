// libavformat entry points, in binding order (append new names at the end).
#pragma once

// An X-macro over the libavformat entry names, used the same way as TRX_AVCODEC_ENTRIES. The list
// includes avformat_close_input and avio_closep, which the input and output context deleters call;
// avio_alloc_context and avio_context_free, which TMemoryInput uses for reading from memory; and
// avformat_free_context, which the bare and output context deleters call. The last entry,
// avio_context_free, has no trailing backslash, so a name appended after it needs one added to
// that line.
#define TRX_AVFORMAT_ENTRIES(X)                                                                              \
    X(avformat_alloc_context)                                                                                \
    X(avformat_alloc_output_context2)                                                                        \
    X(avformat_free_context)                                                                                 \
    X(av_seek_frame)                                                                                         \
    X(avformat_seek_file)                                                                                    \
    X(av_guess_format)                                                                                       \
    X(avformat_new_stream)                                                                                   \
    X(av_guess_codec)                                                                                        \
    X(av_filename_number_test)                                                                               \
    X(avio_open)                                                                                             \
    X(avio_open2)                                                                                            \
    X(avio_closep)                                                                                           \
    X(avio_seek)                                                                                             \
    X(avio_size)                                                                                             \
    X(avio_flush)                                                                                            \
    X(av_codec_get_id)                                                                                       \
    X(av_codec_get_tag)                                                                                      \
    X(avformat_write_header)                                                                                 \
    X(av_sdp_create)                                                                                         \
    X(av_pkt_dump_log2)                                                                                      \
    X(av_write_trailer)                                                                                      \
    X(av_interleaved_write_frame)                                                                            \
    X(av_write_frame)                                                                                        \
    X(av_find_input_format)                                                                                  \
    X(avformat_open_input)                                                                                   \
    X(avformat_close_input)                                                                                  \
    X(avformat_find_stream_info)                                                                             \
    X(av_dump_format)                                                                                        \
    X(av_read_frame)                                                                                         \
    X(avformat_get_class)                                                                                    \
    X(av_stream_get_end_pts)                                                                                 \
    X(av_guess_frame_rate)                                                                                   \
    X(avformat_query_codec)                                                                                  \
    X(av_demuxer_iterate)                                                                                    \
    X(av_muxer_iterate)                                                                                      \
    X(avformat_version)                                                                                      \
    X(av_stream_get_side_data)                                                                               \
    X(av_stream_new_side_data)                                                                               \
    X(avio_alloc_context)                                                                                    \
    X(avio_context_free)

// libavcodec entry points, in binding order. The first name the loaded
// library lacks is the one reported, so keep this order stable and append
// new names at the end.
#pragma once

// An X-macro that takes the caller's macro X and applies it to each libavcodec entry name, one at
// a time, in the listed order, so a single list can be expanded into declarations and bindings
// that stay in step. The names cover context allocation and freeing, the send/receive decode and
// encode calls, subtitle decode, encode and free, codec parameters, codec lookup and iteration,
// packets and their side data, and bitstream filters. Every line but the last ends in a backslash,
// so appending a name also means adding a backslash after av_new_packet.
#define TRX_AVCODEC_ENTRIES(X)                                                                               \
    X(avcodec_alloc_context3)                                                                                \
    X(avcodec_find_encoder_by_name)                                                                          \
    X(avcodec_find_decoder_by_name)                                                                          \
    X(avcodec_free_context)                                                                                  \
    X(avcodec_find_encoder)                                                                                  \
    X(avcodec_send_packet)                                                                                   \
    X(avcodec_receive_frame)                                                                                 \
    X(avcodec_decode_subtitle2)                                                                              \
    X(avsubtitle_free)                                                                                       \
    X(avcodec_send_frame)                                                                                    \
    X(avcodec_receive_packet)                                                                                \
    X(avcodec_encode_subtitle)                                                                               \
    X(avcodec_parameters_from_context)                                                                       \
    X(avcodec_parameters_to_context)                                                                         \
    X(avcodec_parameters_copy)                                                                               \
    X(avcodec_open2)                                                                                         \
    X(avcodec_find_decoder)                                                                                  \
    X(avcodec_close)                                                                                         \
    X(avcodec_flush_buffers)                                                                                 \
    X(avcodec_string)                                                                                        \
    X(avcodec_get_class)                                                                                     \
    X(avcodec_get_name)                                                                                      \
    X(avcodec_version)                                                                                       \
    X(av_codec_iterate)                                                                                      \
    X(av_codec_is_encoder)                                                                                   \
    X(av_codec_is_decoder)                                                                                   \
    X(av_packet_alloc)                                                                                       \
    X(av_packet_free)                                                                                        \
    X(av_packet_unref)                                                                                       \
    X(av_packet_ref)                                                                                         \
    X(av_packet_move_ref)                                                                                    \
    X(av_packet_rescale_ts)                                                                                  \
    X(av_packet_get_side_data)                                                                               \
    X(av_packet_new_side_data)                                                                               \
    X(av_packet_make_refcounted)                                                                             \
    X(av_packet_from_data)                                                                                   \
    X(av_bsf_get_by_name)                                                                                    \
    X(av_bsf_alloc)                                                                                          \
    X(av_bsf_init)                                                                                           \
    X(av_bsf_send_packet)                                                                                    \
    X(av_bsf_receive_packet)                                                                                 \
    X(av_bsf_free)                                                                                           \
    X(av_get_audio_frame_duration2)                                                                          \
    X(avcodec_parameters_alloc)                                                                              \
    X(avcodec_parameters_free)                                                                               \
    X(av_new_packet)

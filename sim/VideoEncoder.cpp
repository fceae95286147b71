/*
 * Wraps one libx264 encoder set up for camera-like H.264. The constructor fixes the size, frame
 * rate, bitrate and key interval, then opens the encoder. encode() turns each I420Picture of
 * exactly that size into one Annex B access unit. Presentation times count up by one per call in a
 * timebase of 1/fps, so the nth picture coded has pts n. The encoder handle is owned by a
 * unique_ptr whose deleter closes it, so the encoder lives exactly as long as the object.
 */
#include "sim/VideoEncoder.h"

#include <x264.h>

#include <cstring>

namespace sim {

// Runs when encoder_ is destroyed or reset; unique_ptr skips the deleter for a null pointer, so it
// never sees null.
void VideoEncoder::Closer::operator()(x264_t* encoder) const { x264_encoder_close(encoder); }

VideoEncoder::VideoEncoder(int width, int height, int fps, int bitrateKbps, int keyInterval)
    : width_(width), height_(height) {
  x264_param_t param;
  if (x264_param_default_preset(&param, "veryfast", "zerolatency") < 0)
    throw EncoderError("x264: preset veryfast/zerolatency refused");
  param.i_log_level = X264_LOG_ERROR;
  // One thread and no sliced threads, together with a slice count of one, give the single slice
  // per picture that the class promises.
  param.i_threads = 1;
  param.b_sliced_threads = 0;
  param.i_slice_count = 1;
  param.i_width = width;
  param.i_height = height;
  param.i_csp = X264_CSP_I420;
  param.i_fps_num = static_cast<std::uint32_t>(fps);
  param.i_fps_den = 1;
  param.i_timebase_num = 1;
  param.i_timebase_den = static_cast<std::uint32_t>(fps);
  // Equal minimum and maximum intervals with scene-cut detection off place IDRs on a fixed
  // cadence, e.g. keyInterval 50 at 25 fps gives one every two seconds.
  param.i_keyint_max = keyInterval;
  param.i_keyint_min = keyInterval;
  param.i_scenecut_threshold = 0;
  param.b_intra_refresh = 0;
  param.i_bframe = 0;
  param.rc.i_rc_method = X264_RC_ABR;
  param.rc.i_bitrate = bitrateKbps;
  // Capping the peak at the mean and sizing the VBV buffer to one second's worth keeps the output
  // rate flat.
  param.rc.i_vbv_max_bitrate = bitrateKbps;
  param.rc.i_vbv_buffer_size = bitrateKbps;
  // Constant bitrate with filler data, as cameras send it: a still scene
  // still costs the configured rate on the network.
  param.i_nal_hrd = X264_NAL_HRD_CBR;
  param.rc.b_filler = 1;
  // Repeats SPS and PPS before each IDR, so a receiver can start decoding at any key picture.
  param.b_repeat_headers = 1;
  param.b_annexb = 1;
  param.b_aud = 0;
  param.vui.i_colorprim = 6;   // BT.601 (SMPTE 170M)
  param.vui.i_transfer = 6;
  param.vui.i_colmatrix = 6;
  param.vui.b_fullrange = 0;
  if (x264_param_apply_profile(&param, "main") < 0) throw EncoderError("x264: profile main refused");
  encoder_.reset(x264_encoder_open(&param));
  if (!encoder_)
    throw EncoderError("x264: cannot open an encoder for " + std::to_string(width) + "x" + std::to_string(height));
}

VideoEncoder::~VideoEncoder() = default;

EncodedPicture VideoEncoder::encode(const I420Picture& picture, bool key) {
  // The plane strides below are derived from width_, so a picture of any other size would be read
  // with the wrong layout.
  if (picture.width != width_ || picture.height != height_) throw EncoderError("x264: picture of the wrong size");
  x264_picture_t in;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_I420;
  in.img.i_plane = 3;
  in.img.i_stride[0] = width_;
  // Matches the packed I420Picture layout: chroma rows are width/2 bytes with no padding.
  in.img.i_stride[1] = in.img.i_stride[2] = width_ / 2;
  in.img.plane[0] = const_cast<std::uint8_t*>(picture.y());
  in.img.plane[1] = const_cast<std::uint8_t*>(picture.u());
  in.img.plane[2] = const_cast<std::uint8_t*>(picture.v());
  in.i_pts = pts_++;
  if (key) in.i_type = X264_TYPE_IDR;
  x264_picture_t out;
  x264_nal_t* nals = nullptr;
  int count = 0;
  const int bytes = x264_encoder_encode(encoder_.get(), &nals, &count, &in, &out);
  if (bytes < 0) throw EncoderError("x264: encoding failed");
  // With no B-frames and zerolatency, each input should come out of the same call; an empty result
  // would break the one-in, one-out contract of encode().
  if (bytes == 0) throw EncoderError("x264: the encoder held a picture back");
  EncodedPicture coded;
  // Taken from what x264 actually produced rather than from `key`, so periodic IDRs are flagged
  // too.
  coded.key = out.b_keyframe != 0;
  // The payloads of one call are contiguous in x264's buffer.
  coded.data.assign(nals[0].p_payload, nals[0].p_payload + bytes);
  return coded;
}

}  // namespace sim

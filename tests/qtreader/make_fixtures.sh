#!/bin/sh
# Makes the movie fixtures of the reader tests with the ffmpeg command-line tool.
#   make_fixtures.sh DIR          the test fixtures
#   make_fixtures.sh DIR bench    also the larger benchmark movies
# A fixture that exists is kept; each is written under a temporary name and then renamed,
# so a run cut short leaves no half-written movie behind.
set -eu
dir=$1
mkdir -p "$dir"

fixture() {
  out=$dir/$1
  shift
  [ -s "$out" ] && return 0
  tmp=$out.part.$$.${out##*.}
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@" "$tmp"
  mv -f "$tmp" "$out"
}

# 10 s of PNG video at 25 frames per second with distinct tones in the two channels, time
# scale 600 for the movie and the video track.
fixture t600.mov -f lavfi -i testsrc2=size=320x240:rate=25 \
  -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*1000*t):s=44100:d=10" \
  -t 10 -c:v png -c:a pcm_s16le -movie_timescale 600 -video_track_timescale 600

# An odd picture width.
fixture odd101x75.mov -f lavfi -i testsrc=size=101x75:rate=25 -t 2 -c:v png \
  -movie_timescale 600 -video_track_timescale 600

# No movie header: the toolbox falls back to 1/600 s.
fixture nomvhd.mkv -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v png

# H.264 with B-frames, for the lossy drawing check.
fixture h264.mp4 -f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 \
  -pix_fmt yuv420p -bf 2 -g 25 -video_track_timescale 600

# A 48 kHz mono AAC track, silent but for a click at 2.000 s.
fixture click48.m4a -f lavfi -i "aevalsrc='if(between(n,96000,96001),0.9,0)':s=48000:d=4" \
  -c:a aac -b:a 128k -ac 1

# Movies as phones and screen recorders write them, 3 s each: H.264 with B-frames and a key
# frame every 12 pictures, with AAC at 48 kHz in stereo, its header before the media (so that
# a cut just past the header leaves no media) ...
pictures="testsrc2=size=160x120:rate=25"
stereo="aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*1000*t):s=48000:d=3"
h264="-t 3 -c:v libx264 -pix_fmt yuv420p -bf 2 -g 12"
# shellcheck disable=SC2086 # $h264 is a list of arguments
fixture h264aac.mp4 -f lavfi -i "$pictures" -f lavfi -i "$stereo" $h264 -c:a aac -b:a 96k \
  -movflags +faststart
# ... the same in fragments after an empty movie header ...
# shellcheck disable=SC2086
fixture fragmented.mp4 -f lavfi -i "$pictures" -f lavfi -i "$stereo" $h264 -c:a aac -b:a 96k \
  -movflags frag_keyframe+empty_moov
# ... and with mono AAC at 32 kHz.
# shellcheck disable=SC2086
fixture mono.mp4 -f lavfi -i "$pictures" -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t):s=32000:d=3" \
  $h264 -c:a aac -ac 1 -b:a 48k

if [ "${2:-}" = bench ]; then
  fixture bench320.mp4 -f lavfi -i testsrc2=size=320x240:rate=25 -t 20 -c:v libx264 \
    -pix_fmt yuv420p -g 50
  fixture bench720.mp4 -f lavfi -i testsrc2=size=1280x720:rate=25 -t 20 -c:v libx264 \
    -pix_fmt yuv420p -g 50
fi

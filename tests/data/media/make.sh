#!/bin/sh
# The media of the playback tests, made at build time into the folder given:
# a stereo WAV (440 Hz left, 1 kHz right) and a mono WAV (sox), and two short
# test-pattern videos (ffmpeg) whose frame n carries its number as the grey
# level 16 + 7 n of the 16 x 16 pixels at the top left corner.
set -eu
out=$1
mkdir -p "$out"
sox -n -r 44100 -b 16 -c 2 "$out/stereo.wav" synth 2 sine 440 sine 1000 remix 1 2 gain -6
sox -n -r 44100 -b 16 -c 1 "$out/mono.wav" synth 2 sine 440 gain -6
stamp="geq=lum='if(lt(X,16)*lt(Y,16),16+7*N,lum(X,Y))':cb='if(lt(X,16)*lt(Y,16),128,cb(X,Y))':cr='if(lt(X,16)*lt(Y,16),128,cr(X,Y))'"
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 30 -vf "format=yuv444p,$stamp" \
    -c:v ffv1 "$out/small.mkv"
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=10 -frames:v 10 -vf "format=yuv420p,$stamp" \
    -c:v ffv1 "$out/large.mkv"

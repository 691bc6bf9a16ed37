#!/usr/bin/env bash
# Saves a picture of Corvane under Xvfb, for the documentation:
#   scripts/screenshot.sh [--viewer | --small | --about | --ct-scaled | --ct-window | --measure |
#                          --reformat | --reformat-mr |
#                          --colour | --online | --disc | --two-viewers | --monochrome1 |
#                          --incomplete] [OUTPUT.png]
# Without an option the main window on the sample study with its first
# series chosen; --small the same on a 1366 x 768 screen; --about the About
# box over it; --viewer a viewer window zoomed to 2.0 with its legend and
# overlay; --ct-scaled and --ct-window a brain CT slice of pydicom's test
# files in the scaled display and through its DICOM window; --measure that slice
# with a distance, an angle and an ellipse and the value under the pointer;
# --reformat the reformat window on a generated CT volume; --reformat-mr the
# same on a real MR (the Colin 27 brain of Debian's mricron-data, written as a
# sagittal 3D T1 series); --colour a YBR_FULL_422
# colour image of them through the DICOM window; --online the Online Database
# window searching a local Orthanc that holds the sample study and some of
# pydicom's test files, with the first study opened; --disc the main window
# after opening pydicom's dicomdirtests laid out as a patient's disc.
# On a 1366 x 768 screen: --two-viewers two viewers opened beside the main
# window; --monochrome1 a MONOCHROME1 CR (pydicom's MR_small stored the other
# way round) in the scaled display; --incomplete the main window after a
# scan answered No at a damaged file half-way through the sample study.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program=./window-demo
name=main-window
screen=1280x1024
extra=()
study=""
pydicom_files=/usr/lib/python3/dist-packages/pydicom/data/test_files
case "${1:-}" in
--viewer) program=./viewer-demo name=viewer; shift ;;
--ct-scaled | --ct-window)
    program=./viewer-demo study="$pydicom_files/693_J2KI.dcm"
    if [ "$1" = --ct-scaled ]; then
        name=viewer-ct-scaled extra=(--plain --mode scaled)
    else
        name=viewer-ct-window extra=(--plain --mode dicom)
    fi
    shift ;;
--reformat)
    program=./viewer-demo name=reformat-ct screen=1280x1024 extra=(--reformat)
    study="$(mktemp -d)/volume"
    /usr/bin/python3 "$root/tools/screenshot/make_volume.py" "$study"
    shift ;;
--reformat-mr)
    program=./viewer-demo name=reformat-mr screen=1280x1024 extra=(--reformat)
    "$root/scripts/install-deps.sh" mricron-data
    study="$(mktemp -d)/volume"
    /usr/bin/python3 "$root/tools/screenshot/nifti_to_series.py" \
        /usr/share/mricron/templates/ch2.nii.gz "$study"
    shift ;;
--measure)
    program=./viewer-demo name=viewer-ct-measured study="$pydicom_files/693_J2KI.dcm"
    extra=(--plain --mode dicom --measure); shift ;;
--colour)
    program=./viewer-demo name=viewer-colour study="$pydicom_files/SC_ybr_full_422_uncompressed.dcm"
    extra=(--plain --mode dicom); shift ;;
--online) program=./online-demo name=online-database screen=830x570; shift ;;
--small) name=main-window-1366x768 screen=1366x768; shift ;;
--disc)
    name=disc study="$(mktemp -d)/disc"
    mkdir -p "$study"
    cp -r "$pydicom_files"/dicomdirtests/{77654033,98892001,98892003,DICOMDIR} "$study"/
    shift ;;
--about) name=about extra=(--about); shift ;;
--two-viewers) name=two-viewers-1366x768 screen=1366x768 extra=(--viewers); shift ;;
--monochrome1)
    program=./viewer-demo name=viewer-cr-monochrome1 screen=1366x768 extra=(--plain --mode scaled)
    study="$(mktemp -d)/cr-monochrome1.dcm"
    /usr/bin/python3 - "$pydicom_files/MR_small.dcm" "$study" <<'EOF'
import sys
import pydicom
ds = pydicom.dcmread(sys.argv[1])
pixels = ds.pixel_array
ds.PixelData = (pixels.max() - pixels).astype(pixels.dtype).tobytes()
ds.PhotometricInterpretation = "MONOCHROME1"
ds.Modality = "CR"
for keyword in ("WindowCenter", "WindowWidth"):
    if keyword in ds:
        delattr(ds, keyword)
ds.save_as(sys.argv[2])
EOF
    shift ;;
--incomplete)
    name=incomplete-series-1366x768 screen=1366x768 extra=(--no-to-errors)
    study="$(mktemp -d)/study"
    shift ;;
esac
output="$(realpath -m "${1:-$root/build/screenshots/$name.png}")"
mkdir -p "$(dirname "$output")"
"$root/scripts/install-deps.sh" openbox
"$root/scripts/build.sh"
sample="$root/build/sample-study"
[ -d "$sample" ] || "$root/build/bin/make-sample-study" "$sample"
if [ "$name" = incomplete-series-1366x768 ]; then
    cp -r "$sample" "$study"
    printf "%0400d" 0 >"$study/s1_005b.dcm"  # damaged: the scan stops at it
fi
[ -z "$study" ] || sample="$study"

if [ "$program" = ./online-demo ]; then
    archive="$(mktemp -d)"
    free_port() {
        python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
    }
    dicom_port="$(free_port)" http_port="$(free_port)"
    cat >"$archive/orthanc.json" <<EOF
{ "Name": "Screenshot", "StorageDirectory": "$archive/storage", "IndexDirectory": "$archive/storage",
  "HttpPort": $http_port, "DicomPort": $dicom_port, "DicomAet": "ORTHANC",
  "RemoteAccessAllowed": false, "AuthenticationEnabled": false, "Plugins": [],
  "DicomModalities": { "corvane": ["CORVANE", "127.0.0.1", 104] } }
EOF
    /usr/sbin/Orthanc --logdir="$archive" "$archive/orthanc.json" &
    orthanc=$!
    trap 'kill $orthanc; wait $orthanc 2>/dev/null; rm -rf "$archive"' EXIT
    for _ in $(seq 100); do
        curl -sf "http://127.0.0.1:$http_port/system" >/dev/null && break
        sleep 0.2
    done
    for file in "$sample"/*.dcm "$pydicom_files"/{CT_small,MR_small,JPEG2000,693_J2KI,liver_1frame,SC_rgb_jpeg_gdcm}.dcm; do
        curl -sf -o /dev/null --data-binary @"$file" "http://127.0.0.1:$http_port/instances" \
            || echo "the archive did not take $file" >&2
    done
    sample="ORTHANC@127.0.0.1:$dicom_port"
fi

cd "$root/build/bin"
# Under a window manager, as a user sees it: frames, titles, placement.
xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
    openbox >/dev/null 2>&1 &
    manager=$!
    sleep 0.5
    "$3" "$1" "${@:4}" &
    shown=$!
    sleep 4
    ./grab-screen "$2"
    kill $shown $manager
' _ "$sample" "$output" "$program" "${extra[@]}"
echo "$output"

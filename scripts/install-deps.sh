#!/usr/bin/env bash
# Installs the Debian packages Corvane needs to build, run and test, when
# missing, and any further packages named as arguments.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev fonts-dejavu-core
    libgdcm-dev libgdcm-tools dcmtk libdcmtk-dev libopenjp2-tools zlib1g-dev
    libcurl4-openssl-dev libssl-dev
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
    libgtest-dev
    xvfb xauth openbox xdotool libx11-dev python3 python3-pyftpdlib python3-pydicom python3-numpy dicom3tools openssl orthanc orthanc-dicomweb ffmpeg
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

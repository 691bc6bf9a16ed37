#!/usr/bin/python3
"""Prints what a presentation state holds, on pydicom's reading, one line
each, for the tests to compare with what was measured:

    class SOP_CLASS_UID
    label CONTENT_LABEL
    image SOP_INSTANCE_UID        (each image referenced, in order)
    window CENTRE WIDTH           (each Softcopy VOI LUT item)
    layer NAME                    (each graphic layer)
    graphic SOP FRAME LAYER TYPE UNITS X1 Y1 X2 Y2 ... | TEXT
"""
import sys

import pydicom


def number(value):
    return ("%.3f" % float(value)).rstrip("0").rstrip(".")


ds = pydicom.dcmread(sys.argv[1])
print("class", ds.SOPClassUID)
print("label", ds.ContentLabel)
for series in ds.ReferencedSeriesSequence:
    for image in series.ReferencedImageSequence:
        print("image", image.ReferencedSOPInstanceUID)
for voi in ds.get("SoftcopyVOILUTSequence", []):
    print("window", number(voi.WindowCenter), number(voi.WindowWidth))
for layer in ds.GraphicLayerSequence:
    print("layer", layer.GraphicLayer)
for annotation in ds.GraphicAnnotationSequence:
    image = annotation.ReferencedImageSequence[0]
    frame = image.get("ReferencedFrameNumber", 0)
    texts = [t.UnformattedTextValue.replace("\r\n", " / ") for t in
             annotation.get("TextObjectSequence", [])]
    for graphic in annotation.GraphicObjectSequence:
        points = " ".join(number(v) for v in graphic.GraphicData)
        print("graphic", image.ReferencedSOPInstanceUID, frame, annotation.GraphicLayer,
              graphic.GraphicType, graphic.GraphicAnnotationUnits, points, "|", " ".join(texts))

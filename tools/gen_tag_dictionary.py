#!/usr/bin/env python3
"""Generates corvane/dictionary/builtin_tags.cpp, the built-in DICOM tag table,
and common/dicom_tags/tags.h, the named tag constants the code uses.

Names, keywords and value representations come from the DICOM data
dictionary that GDCM installs (PS3.6 and PS3.7 as XML); the key list, the
table's own names and its VR conventions below win over it. Run once and
commit the output:

    python3 tools/gen_tag_dictionary.py table > corvane/dictionary/builtin_tags.cpp
    python3 tools/gen_tag_dictionary.py constants > common/dicom_tags/tags.h
"""
import collections
import html
import re
import sys

XML_DIR = "/usr/share/gdcm-3.0/XML"

# Every row's key by group, in table order. (0008,113A) stands after
# (0008,1199) on purpose.
KEYS = """
0002: 0000 0001 0002 0003 0010 0012 0013 0016 0100 0102
0004: 0000 1130 1141 1142 1200 1202 1212 1220 1400 1410 1420 1430 1432 1500 1504 1510 1511 1512 1600
0008: 0000 0001 0005 0008 0010 0012 0013 0014 0016 0018 0020 0021 0022 0023 0024 0025 002A 0030 0031 0032 0033 0034 0035 0040 0041 0042 0050 0052 0054 0056 0058 0060 0061 0064 0068 0070 0080 0081 0082 0090 0092 0094 0100 0102 0103 0104 0105 0106 0107 010B 010C 010D 010F 0201 1000 1010 1030 1032 103E 1040 1048 1050 1060 1070 1080 1084 1090 1100 1110 1111 1115 1120 1125 1130 1140 1145 114A 1150 1155 115A 1160 1195 1197 1198 1199 113A 2110 2111 2112 2120 2122 2124 2127 2128 2129 212A 2130 2132 2142 2143 2144 2200 2204 2208 2218 2220 2228 2229 2230 2240 2242 2244 2246
0010: 0000 0010 0020 0021 0030 0032 0040 0050 0101 0102 1000 1001 1005 1010 1020 1030 1040 1050 1060 1080 1081 1090 2000 2110 2150 2152 2154 2160 2180 21A0 21B0 21C0 21D0 21F0 4000
0018: 0000 0010 0012 0014 0015 0020 0021 0022 0023 0024 0025 0026 0027 0028 0029 002A 0030 0031 0032 0033 0034 0035 0036 0037 0038 0039 0040 0050 0060 0070 0071 0072 0073 0074 0075 0080 0081 0082 0083 0084 0085 0086 0087 0088 0089 0090 0091 0093 0094 0095 1000 1004 1010 1011 1012 1014 1016 1017 1018 1019 101A 101B 1020 1022 1023 1030 1040 1041 1042 1043 1044 1045 1046 1047 1048 1049 1050 1060 1061 1062 1063 1064 1065 1066 1067 1068 1069 106A 106C 106E 1070 1071 1072 1073 1074 1075 1076 1077 1080 1081 1082 1083 1084 1085 1086 1088 1090 1094 1100 1110 1111 1114 1120 1121 1130 1131 1134 1135 1136 1137 1138 113A 1140 1141 1142 1143 1144 1145 1146 1147 1149 1150 1151 1152 1153 1154 1155 1156 115A 115E 1160 1161 1162 1164 1166 1170 1180 1181 1182 1183 1184 1190 1191 11A0 11A2 1200 1201 1210 1240 1242 1243 1244 1250 1251 1260 1261 1300 1301 1302 1310 1312 1314 1315 1316 1318 1400 1401 1402 1403 1404 1405 1450 1460 1470 1480 1490 1491 1495 1500 1508 1510 1511 1520 1521 1530 1531 1600 1602 1604 1606 1608 1610 1612 1620 1622 1623 1700 1702 1704 1706 1708 1710 1712 1720 1800 1801 1802 2001 2002 2003 2004 2005 2006 2010 2020 2030 3100 3101 3102 3103 3104 3105 4000 5000 5010 5012 5020 5021 5022 5024 5026 5027 5028 5029 5030 5040 5050 5100 5101 5104 5210 5212 6000 6011 6012 6014 6016 6018 601A 601C 601E 6020 6022 6024 6026 6028 602A 602C 602E 6030 6031 6032 6034 6036 6038 603A 603C 603E 6040 6042 6044 6046 6048 604A 604C 604E 6050 6052 6054 6056 6058 605A 7000 7001 7004 7005 7006 7008 700A 700C 700E 7010 7011 7012 7014 7016 701A 7020 7022 7024 7026 7028 7030 7032 7034 7040 7041 7042 7044 7046 7048 704C 7050 7052 7054 7060 7062 7064 7065 8150 8151
0020: 0000 000D 000E 0010 0011 0012 0013 0014 0015 0016 0017 0018 0019 0020 0022 0024 0026 0030 0032 0035 0037 0050 0052 0060 0062 0070 0080 0100 0105 0110 0200 1000 1001 1002 1004 1020 1040 1041 1070 1200 1202 1204 1206 1208 1209 3401 3402 3403 3404 3405 3406 4000 5000 5002
0028: 0000 0002 0004 0005 0006 0008 0009 0010 0011 0012 0014 0030 0031 0032 0034 0040 0050 0051 0060 0100 0101 0102 0103 0104 0105 0106 0107 0108 0109 0110 0111 0120 0200 0300 0301 1040 1041 1050 1051 1052 1053 1054 1055 1080 1090 1100 1101 1102 1103 1199 1200 1201 1202 1203 1221 1222 1223 1300 1350 1351 2110 2112 3000 3002 3003 3004 3006 3010 3110 4000 5000 6010 6020 6022 6030 6040 6100 6101 6102 6110 6112 6114 6120 6190
0032: 0000 000A 000C 0012 0032 0033 0034 0035 1000 1001 1010 1011 1020 1021 1030 1032 1033 1040 1041 1050 1051 1055 1060 1064 1070 4000
0038: 0000 0004 0008 0010 0011 0016 001A 001B 001C 001D 001E 0020 0021 0030 0032 0040 0044 0050 0300 0400 0500 4000
003A: 0000 0004 0005 0010 001A 0020 0200 0202 0203 0205 0208 0209 020A 020C 0210 0211 0212 0213 0214 0215 0218 021A 0220 0221 0222 0223
0040: 0000 0001 0002 0003 0004 0005 0006 0007 0008 0009 000A 0010 0011 0012 0020 0100 0220 0241 0242 0243 0244 0245 0250 0251 0252 0253 0254 0255 0260 0270 0275 0280 0293 0294 0295 0296 0300 0301 0302 0303 0306 0307 030E 0310 0312 0314 0316 0318 0320 0321 0324 0330 0340 0400 050A 0550 0551 0555 0556 059A 06FA 071A 072A 073A 074A 08D8 08DA 08EA 1001 1002 1003 1004 1005 1006 1007 1008 1009 1010 1400 2001 2004 2005 2006 2007 2008 2009 2010 2016 2017 2400 3001 4001 4002 4003 4004 4005 4006 4007 4009 4011 4015 4016 4018 4019 4020 4021 4022 4023 4025 4026 4027 4028 4029 4030 4031 4032 4033 4034 4035 4036 4037 8302 A010 A027 A030 A032 A040 A043 A050 A073 A075 A088 A0B0 A120 A121 A122 A123 A124 A130 A132 A136 A138 A13A A160 A168 A170 A180 A195 A300 A30A A360 A370 A372 A375 A385 A491 A492 A493 A504 A525 A730 B020 DB00 DB06 DB07 DB0B DB0C DB0D DB73
0050: 0000 0004 0010 0014 0016 0017 0018 0019 0020
0054: 0000 0010 0011 0012 0013 0014 0015 0016 0017 0018 0020 0021 0022 0030 0031 0032 0033 0036 0038 0050 0051 0052 0053 0060 0061 0062 0063 0070 0071 0072 0073 0080 0081 0090 0100 0101 0200 0202 0210 0211 0220 0222 0300 0302 0304 0306 0308 0400 0410 0412 0414 1000 1001 1002 1004 1100 1101 1102 1103 1104 1105 1200 1201 1202 1203 1210 1220 1300 1310 1311 1320 1321 1322 1323 1324 1330 1400 1401
0060: 0000 3000 3002 3004 3006 3008 3010 3020
0070: 0000 0001 0002 0003 0004 0005 0006 0008 0009 0010 0011 0012 0014 0015 0020 0021 0022 0023 0024 0041 0042 0052 0053 005A 0060 0062 0066 0067 0068 0080 0081 0082 0083 0084 0100 0101 0102 0103
0088: 0000 0130 0140 0200 0904 0906 0910 0912
0100: 0000 0410 0420 0424 0426
0400: 0000 0005 0010 0015 0020 0100 0105 0110 0115 0120 0305 0310
2000: 0000 0010 001E 0020 0030 0040 0050 0060 0061 0062 0063 0065 0067 0069 006A 00A0 00A1 00A2 00A4 00A8 0500 0510
2010: 0000 0010 0030 0040 0050 0052 0054 0060 0080 00A6 00A7 00A8 00A9 0100 0110 0120 0130 0140 0150 0152 0154 015E 0160 0376 0500 0510 0520
2020: 0000 0010 0020 0030 0040 0050 00A0 00A2 0110 0111 0130 0140
2030: 0000 0010 0020
2040: 0000 0010 0011 0020 0060 0070 0072 0074 0080 0082 0090 0100 0500
2050: 0000 0010 0020 0500
2100: 0000 0010 0020 0030 0040 0050 0070 0140 0160 0170 0500
2110: 0000 0010 0020 0030 0099
2120: 0000 0010 0050 0070
2130: 0000 0010 0015 0030 0040 0050 0060 0080 00A0 00C0
3002: 0000 0002 0003 0004 000A 000C 000D 000E 0010 0011 0012 0020 0022 0024 0026 0028 0029 0030 0032 0034
3004: 0000 0001 0002 0004 0006 0008 000A 000C 000E 0010 0012 0040 0042 0050 0052 0054 0056 0058 0060 0062 0070 0072 0074
3006: 0000 0002 0004 0006 0008 0009 0010 0012 0014 0016 0020 0022 0024 0026 0028 002A 002C 0030 0033 0036 0038 0039 0040 0042 0044 0045 0046 0048 0049 0050 0080 0082 0084 0085 0086 0088 00A0 00A4 00A6 00B0 00B2 00B4 00C0 00C2 00C4 00C6 00C8
3008: 0000 0010 0012 0014 0016 0020 0022 0024 0025 002A 002B 002C 0030 0032 0033 0036 0037 003A 003B 0040 0042 0044 0048 0050 0052 0054 0056 005A 0060 0062 0064 0066 0070 0072 0074 0076 0078 007A 0080 0082 0090 0092 00A0 00B0 00C0 00D0 00E0 0100 0105 0110 0116 0120 0122 0130 0132 0134 0136 0138 013A 013C 0140 0142 0150 0152 0160 0162 0164 0166 0168 0200 0202 0220 0223 0224 0230 0240 0250 0251
300A: 0000 0002 0003 0004 0006 0007 0009 000A 000B 000C 000E 0010 0012 0014 0015 0016 0018 001A 0020 0021 0022 0023 0025 0026 0027 0028 002A 002B 002C 002D 0040 0042 0043 0044 0046 0048 004A 004C 004E 0051 0052 0053 0055 0070 0071 0078 0079 007A 007B 0080 0082 0084 0086 00A0 00A2 00A4 00B0 00B2 00B3 00B4 00B6 00B8 00BA 00BC 00BE 00C0 00C2 00C3 00C4 00C6 00C7 00C8 00CA 00CC 00CE 00D0 00D1 00D2 00D3 00D4 00D5 00D6 00D8 00DA 00E0 00E1 00E2 00E3 00E4 00E5 00E6 00E7 00E8 00E9 00EA 00EB 00EC 00ED 00EE 00F0 00F2 00F4 00F5 00F6 00F8 00FA 00FC 00FE 0100 0102 0104 0106 0107 0108 0109 010A 010C 010E 0110 0111 0112 0114 0115 0116 0118 011A 011C 011E 011F 0120 0121 0122 0123 0124 0125 0126 0128 0129 012A 012C 012E 0130 0134 0180 0182 0184 0190 0192 0194 0196 0198 01A0 01A2 01A4 01A6 01A8 01B0 01B2 01B4 01B6 01B8 01BA 01BC 01D0 01D2 01D4 01D6 0200 0202 0206 0210 0212 0214 0216 0218 021A 0222 0224 0226 0228 022A 022C 022E 0230 0232 0234 0236 0238 0240 0242 0244 0250 0260 0262 0263 0264 0266 026A 026C 0280 0282 0284 0286 0288 028A 028C 0290 0291 0292 0294 0296 0298 029C 029E 02A0 02A2 02A4 02B0 02B2 02B3 02B4 02B8 02BA 02C8 02D0 02D2 02D4 02D6
300C: 0000 0002 0004 0006 0007 0008 0009 000A 000C 000E 0020 0022 0040 0042 0050 0051 0055 0060 006A 0080 00A0 00B0 00C0 00D0 00E0 00F0
300E: 0000 0002 0004 0005 0008
4000: 0000 0010 4000
4008: 0000 0040 0042 0050 0100 0101 0102 0103 0108 0109 010A 010B 010C 0111 0112 0113 0114 0115 0117 0118 0119 011A 0200 0202 0210 0212 0300 4000
4FFE: 0001
5400: 0000 0100 0110 0112 1004 1006 100A 1010
7FE0: 0000 0010
FFFA: FFFA
FFFC: FFFC
FFFE: E000 E00D E0DD
"""

# Names of the table's own; they win over the standard's wording.
NAMES = {
    ("0002", "0000"): 'File meta elements',
    ("0002", "0002"): 'Media Storage SOP Class',
    ("0002", "0003"): 'Media Storage SOP Instance',
    ("0002", "0010"): 'Transfer Syntax',
    ("0002", "0012"): 'Implementation Class',
    ("0002", "0100"): 'Private Information Creator',
    ("0004", "0000"): 'Directory structuring elements',
    ("0004", "1130"): 'File-set',
    ("0004", "1141"): 'File-set Descriptor File',
    ("0004", "1432"): 'Private Record',
    ("0004", "1500"): 'Referenced File',
    ("0004", "1510"): 'Referenced SOP Class in File',
    ("0004", "1511"): 'Referenced SOP Instance in File',
    ("0004", "1512"): 'Referenced Transfer Syntax in File',
    ("0008", "0000"): 'General data',
    ("0008", "0014"): 'Instance Creator',
    ("0008", "0016"): 'SOP Class',
    ("0008", "0018"): 'SOP Instance',
    ("0008", "002A"): 'Acquisition Datetime',
    ("0008", "0052"): 'Query/Retrieve Leve',
    ("0008", "0058"): 'Failed SOP InstanceD List',
    ("0008", "010C"): 'Private Coding Scheme Creator',
    ("0008", "010D"): 'Code Set Extension Creator',
    ("0008", "1048"): 'Physician',
    ("0008", "1060"): 'Name of Physician',
    ("0008", "1070"): "Operator's Name",
    ("0008", "1150"): 'Referenced SOP Class',
    ("0008", "1155"): 'Referenced SOP Instance',
    ("0008", "115A"): 'SOP Classes Supported',
    ("0008", "1195"): 'Transaction',
    ("0010", "0000"): "Patient's data",
    ("0010", "0020"): 'Patient',
    ("0010", "0021"): 'Issuer of Patient',
    ("0010", "1000"): 'Other Patients',
    ("0018", "0000"): 'Acquisition',
    ("0018", "0031"): 'Radiopharmaceutica',
    ("0018", "1004"): 'Plate',
    ("0018", "1010"): 'Secondary Capture Device',
    ("0018", "1011"): 'Hardcopy Creation Device',
    ("0018", "101B"): "Hardcopy Device Manfuacturer's Model Name",
    ("0018", "1062"): 'Nominal Interva',
    ("0018", "106C"): 'Synchronization Channe',
    ("0018", "1153"): 'Exposure in uAs',
    ("0018", "1191"): 'Anode Target Materia',
    ("0018", "1210"): 'Convolution Kerne',
    ("0018", "1250"): 'Receiving Coi',
    ("0018", "1251"): 'Transmitting Coi',
    ("0018", "1802"): 'Time Distribution Protoco',
    ("0018", "700A"): 'Detector',
    ("0018", "7040"): 'Grid Absorbing Materia',
    ("0018", "7041"): 'Grid Spacing Materia',
    ("0018", "7050"): 'Filter Materia',
    ("0018", "8150"): 'Exposure Time in uS',
    ("0018", "8151"): 'X-Ray Tube Current in uA',
    ("0020", "0000"): 'Relationship',
    ("0020", "000D"): 'Study Instance',
    ("0020", "000E"): 'Series Instance',
    ("0020", "0010"): 'Study',
    ("0020", "0030"): 'Image Position',
    ("0020", "0032"): 'Image Position',
    ("0020", "0035"): 'Image Orientation',
    ("0020", "0037"): 'Image Orientation',
    ("0020", "0052"): 'Frame of Reference',
    ("0020", "0200"): 'Synchronization Frame of Reference',
    ("0028", "0000"): 'Image presentation',
    ("0028", "0002"): 'Samples per Pixe',
    ("0028", "1199"): 'Palette Color Lookup Table',
    ("0032", "0000"): 'Study',
    ("0038", "0000"): '',
    ("0038", "0010"): 'Admission',
    ("0038", "0011"): 'Issuer of Admission',
    ("003A", "0000"): '',
    ("003A", "0020"): 'Multiplex Group Labe',
    ("003A", "0203"): 'Channel Labe',
    ("0040", "0000"): '',
    ("0040", "0001"): 'Scheduled Station AE Title ',
    ("0040", "0009"): 'Scheduled Procedure Step',
    ("0040", "0253"): 'Performed Procedure Step',
    ("0040", "072A"): 'X offset in Slide Coordinate System',
    ("0040", "073A"): 'Y offset in Slide Coordinate System',
    ("0040", "074A"): 'Z offset in Slide Coordinate System',
    ("0040", "1001"): 'Requested Procedure',
    ("0040", "1006"): 'Placer Order Number / Procedure',
    ("0040", "1007"): 'Filler Order Number / Procedure',
    ("0040", "4021"): 'Input InformationSequence',
    ("0040", "4023"): 'Referenced General Purpose Scheduled Procedure Step Transaction',
    ("0040", "A043"): 'Concept-name Code Sequence',
    ("0040", "A124"): 'UI',
    ("0040", "A13A"): 'Referenced Datetime',
    ("0040", "DB0C"): 'Template Extension Organization',
    ("0040", "DB0D"): 'Template Extension Creator',
    ("0050", "0000"): '',
    ("0054", "0000"): 'Nuclear Acquisition',
    ("0054", "0031"): 'Number of phases',
    ("0054", "0400"): 'Image',
    ("0054", "1310"): 'Primary  Prompts, Counts Accumulated',
    ("0060", "0000"): 'Histogram',
    ("0070", "0000"): 'Graphic annotation',
    ("0070", "0080"): 'Presentation Labe',
    ("0088", "0000"): 'Topic',
    ("0088", "0140"): 'Storage Media File-set UID',
    ("0100", "0000"): 'Authorization',
    ("0400", "0000"): 'Signature',
    ("0400", "0005"): 'MAC number',
    ("0400", "0010"): 'MAC Calculation Transfer Syntax',
    ("0400", "0100"): 'Digital Signature',
    ("2000", "0000"): '',
    ("2000", "0050"): 'Film Session Labe',
    ("2010", "0000"): 'Film box',
    ("2020", "0000"): '',
    ("2020", "0010"): 'Image Position',
    ("2030", "0000"): '',
    ("2040", "0000"): '',
    ("2050", "0000"): '',
    ("2100", "0000"): '',
    ("2100", "0010"): 'Print Job',
    ("2110", "0000"): '',
    ("2110", "0099"): 'Print Queue',
    ("2120", "0000"): '',
    ("2130", "0000"): '',
    ("3002", "0000"): '',
    ("3002", "0002"): 'RT Image Labe',
    ("3004", "0000"): '',
    ("3006", "0000"): '',
    ("3006", "0002"): 'Structure Set Labe',
    ("3006", "0024"): 'Referenced Frame of Reference',
    ("3006", "0085"): 'ROI Observation Labe',
    ("3006", "00C2"): 'Related Frame of Reference',
    ("3008", "0000"): '',
    ("3008", "013A"): 'Specified Pulse Repetition Interva',
    ("3008", "013C"): 'Delivered Pulse Repetition Interva',
    ("300A", "0000"): '',
    ("300A", "0002"): 'RT Plan Labe',
    ("300A", "0043"): 'Tolerance Table Labe',
    ("300A", "00D4"): 'Wedge',
    ("300A", "00E1"): 'Materia',
    ("300A", "00E5"): 'Compensator IS',
    ("300A", "0194"): 'Fixation Device Labe',
    ("300A", "01A4"): 'Shielding Device Labe',
    ("300A", "01B8"): 'Setup Device Labe',
    ("300A", "0263"): 'Brachy Accessory Device',
    ("300A", "028C"): 'Pulse Repetition Interva',
    ("300A", "0291"): 'Source Applicator',
    ("300A", "02B3"): 'Channel Shield',
    ("300A", "02D4"): 'Control Point,Position',
    ("300C", "0000"): '',
    ("300E", "0000"): '',
    ("4000", "0000"): 'Text',
    ("4008", "0000"): '',
    ("4008", "0040"): 'Results',
    ("4008", "0042"): 'Results Issuer',
    ("4008", "0200"): 'Interpretation',
    ("4008", "0202"): 'Interpretation Issuer',
    ("5400", "0000"): 'Waveform data elements',
    ("7FE0", "0000"): 'Pixel data elements',
}
EMPTY_VR = {("0008", "0010"), ("0008", "0040"), ("0008", "0041"), ("0008", "1000"), ("0010", "1050"), ("0018", "1240"), ("0018", "4000"), ("0018", "5030"), ("0018", "5040"), ("0020", "0030"), ("0020", "0035"), ("0020", "0050"), ("0020", "0070"), ("0020", "0080"), ("0020", "1001"), ("0020", "1020"), ("0020", "3401"), ("0020", "3402"), ("0020", "3403"), ("0020", "3404"), ("0020", "3405"), ("0020", "3406"), ("0020", "5000"), ("0020", "5002"), ("0028", "0005"), ("0028", "0040"), ("0028", "0050"), ("0028", "0060"), ("0028", "0104"), ("0028", "0105"), ("0028", "0200"), ("0028", "1080"), ("0028", "1100"), ("0028", "1200"), ("0028", "4000"), ("2000", "006A"), ("2000", "00A0"), ("2000", "00A1"), ("2000", "00A2"), ("2000", "00A4"), ("2000", "00A8"), ("2000", "0500"), ("2000", "0510"), ("4000", "0000"), ("4000", "0010"), ("4000", "4000")}

# Where the standard allows several VRs the table holds one.
SS_CHOICE = {("0028", e) for e in ("0106", "0107", "0108", "0109", "0110", "0111", "0120",
                                   "1101", "1102", "1103", "3002", "6120")} | {
    ("0060", "3004"), ("0060", "3006")}
OW_CHOICE = {("0028", e) for e in ("1201", "1202", "1203", "1221", "1222", "1223", "3006")} | {
    ("5400", e) for e in ("0110", "0112", "100A", "1010")}
OB_CHOICE = {("7FE0", "0010"), ("FFFA", "FFFA"), ("FFFC", "FFFC"),
             ("FFFE", "E000"), ("FFFE", "E00D"), ("FFFE", "E0DD")}
# Two rows keep the VR of an older edition of the standard.
OLDER_EDITION_VR = {("0018", "1094"): "DS", ("0018", "1064"): "CS"}
# The table writes UL, SL and FL with one letter.
SHORT_VR = {"UL": "U", "SL": "S", "FL": "F"}

EXPECTED_VR_COUNTS = {
    "DS": 307, "SQ": 243, "CS": 234, "IS": 168, "LO": 133, "US": 82, "SH": 75, "U": 70, "": 46,
    "TM": 46, "DA": 43, "UI": 33, "ST": 31, "PN": 24, "LT": 17, "SS": 15, "DT": 13, "OB": 11,
    "OW": 11, "AE": 7, "FD": 7, "F": 7, "S": 4, "AT": 3, "AS": 1, "UT": 1,
}


def keys():
    for line in KEYS.strip().splitlines():
        group, elements = line.split(":")
        for element in elements.split():
            yield group.strip(), element


def standard_entries(parts=("Part6.xml", "Part7a.xml", "Part7b.xml")):
    """(group, element) -> (name, vr, keyword), upper-case digits."""
    entries = {}
    for name in parts:
        text = open(f"{XML_DIR}/{name}", encoding="utf-8").read()
        for match in re.finditer(r"<entry ([^>]*?)/?>", text):
            attrs = dict(re.findall(r'(\w+)="([^"]*)"', match.group(1)))
            if "group" in attrs and "element" in attrs:
                key = (attrs["group"].upper(), attrs["element"].upper())
                entries.setdefault(key, (html.unescape(attrs.get("name", "")), attrs.get("vr", ""),
                                         attrs.get("keyword", "")))
    return entries


def table_vr(key, standard_vr):
    if key in EMPTY_VR:
        return ""
    if key[1] == "0000":
        return "U"
    if key in SS_CHOICE:
        return "SS"
    if key in OW_CHOICE:
        return "OW"
    if key in OB_CHOICE:
        return "OB"
    if key in OLDER_EDITION_VR:
        return OLDER_EDITION_VR[key]
    return SHORT_VR.get(standard_vr, standard_vr)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def print_table():
    standard = standard_entries()
    rows = []
    for key in keys():
        name, vr, keyword = standard.get(key, ("", "", ""))
        rows.append((key, NAMES.get(key, name), table_vr(key, vr), keyword))
    if len(rows) != 1632 or len({r[0] for r in rows}) != 1632:
        sys.exit(f"expected 1632 distinct rows, got {len(rows)}")
    counts = collections.Counter(r[2] for r in rows)
    if dict(counts) != EXPECTED_VR_COUNTS:
        diff = {vr: (counts.get(vr, 0), EXPECTED_VR_COUNTS.get(vr, 0))
                for vr in set(counts) | set(EXPECTED_VR_COUNTS)
                if counts.get(vr, 0) != EXPECTED_VR_COUNTS.get(vr, 0)}
        sys.exit(f"VR counts differ (got, expected): {diff}")
    print("// Generated by tools/gen_tag_dictionary.py; do not edit by hand.")
    print('#include "corvane/dictionary/builtin_tags.h"')
    print()
    print("// clang-format off")
    print("namespace corvane {")
    print()
    print("const BuiltinTag kBuiltinTags[kBuiltinTagCount] = {")
    for (group, element), name, vr, keyword in rows:
        print(f'    {{"0x{group}{element}", {c_string(name)}, {c_string(vr)}, {c_string(keyword)}}},')
    print("};")
    print()
    print("}  // namespace corvane")
    print("// clang-format on")


def print_constants():
    """Every data element of PS3.6 with a keyword and a fixed tag."""
    constants = []
    for (group, element), (_, _, keyword) in standard_entries(("Part6.xml",)).items():
        if keyword and re.fullmatch(r"[0-9A-F]{4}", group) and re.fullmatch(r"[0-9A-F]{4}", element):
            constants.append((group, element, keyword))
    if len({c[2] for c in constants}) != len(constants):
        sys.exit("keywords are not unique")
    print("// Generated by tools/gen_tag_dictionary.py from the DICOM data dictionary")
    print("// (PS3.6); do not edit by hand.")
    print("#pragma once")
    print()
    print("#include <cstdint>")
    print()
    print("// Data elements by their standard keyword: tags::kRows is (0028,0010).")
    print("namespace tags {")
    print()
    print("struct Tag {")
    print("    std::uint16_t group;")
    print("    std::uint16_t element;")
    print("    // group << 16 | element, the order tags sort in a data set")
    print("    constexpr std::uint32_t Key() const { return std::uint32_t(group) << 16 | element; }")
    print("};")
    print()
    print("constexpr bool operator==(Tag a, Tag b) { return a.Key() == b.Key(); }")
    print("constexpr bool operator!=(Tag a, Tag b) { return a.Key() != b.Key(); }")
    print()
    for group, element, keyword in sorted(constants):
        print(f"constexpr Tag k{keyword}{{0x{group}, 0x{element}}};")
    print()
    print("}  // namespace tags")


if __name__ == "__main__":
    if sys.argv[1:] == ["table"]:
        print_table()
    elif sys.argv[1:] == ["constants"]:
        print_constants()
    else:
        sys.exit("usage: gen_tag_dictionary.py table|constants")

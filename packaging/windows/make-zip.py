#!/usr/bin/env python3
"""The portable zip: make-zip.py OUT.zip FOLDER FILE... puts each FILE in
FOLDER/ inside the zip, in the order given, each with the time of
SOURCE_DATE_EPOCH and the same attributes, so the same files give the
same bytes."""
import os
import sys
import time
import zipfile


def main():
    if len(sys.argv) < 4 or "SOURCE_DATE_EPOCH" not in os.environ:
        sys.exit("usage: SOURCE_DATE_EPOCH=T make-zip.py OUT.zip FOLDER FILE...")
    out, folder, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    # A zip's times are local and start in 1980; UTC keeps them the same
    # on every build machine.
    stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
    with zipfile.ZipFile(out + ".part", "w") as archive:
        for path in files:
            info = zipfile.ZipInfo(folder + "/" + os.path.basename(path), date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS: the attributes Windows reads
            info.external_attr = 0x20  # archive
            with open(path, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()

"""nupkg.py: writes a NuGet package from a folder that holds its .nuspec and
its files, as the package format lays them out (an Open Packaging
Conventions zip: the files, the .nuspec at the top, [Content_Types].xml,
_rels/.rels and the core properties). The same folder and time give the same
bytes: the entries go in sorted, each with the given time, and the names
that NuGet draws at random are taken from the .nuspec's hash.

    python3 nupkg.py FOLDER OUTPUT.nupkg EPOCH
"""
import hashlib
import os
import re
import sys
import time
import xml.etree.ElementTree as ET
import zipfile
from xml.sax.saxutils import escape, quoteattr

NUSPEC = "{http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd}"
OCTET = "application/octet"


def main(folder, output, epoch):
    files = sorted(
        os.path.relpath(os.path.join(top, name), folder).replace(os.sep, "/")
        for top, _, names in os.walk(folder)
        for name in names
    )
    # Other characters would need the part names' percent-encoding.
    odd = [f for f in files if not re.fullmatch(r"[A-Za-z0-9._/-]+", f)]
    if odd:
        sys.exit(f"nupkg: names outside [A-Za-z0-9._/-]: {odd}")
    nuspecs = [f for f in files if "/" not in f and f.endswith(".nuspec")]
    if len(nuspecs) != 1:
        sys.exit(f"nupkg: {folder} must hold one .nuspec at its top, not {nuspecs}")
    with open(os.path.join(folder, nuspecs[0]), "rb") as f:
        nuspec = f.read()
    metadata = ET.fromstring(nuspec).find(NUSPEC + "metadata")
    field = lambda name: (metadata.findtext(NUSPEC + name) or "").strip()
    token = hashlib.sha256(nuspec).hexdigest()
    properties = f"package/services/metadata/core-properties/{token[:32]}.psmdcp"

    rels = (
        '<?xml version="1.0" encoding="utf-8"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/{nuspecs[0]}"'
        f' Id="R{token[32:48]}" />'
        '<Relationship Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"'
        f' Target="/{properties}" Id="R{token[48:64]}" /></Relationships>'
    )
    core = (
        '<?xml version="1.0" encoding="utf-8"?>'
        '<coreProperties xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/"'
        ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'
        ' xmlns="http://schemas.openxmlformats.org/package/2006/metadata/core-properties">'
        f"<dc:creator>{escape(field('authors'))}</dc:creator>"
        f"<dc:description>{escape(field('description'))}</dc:description>"
        f"<dc:identifier>{escape(field('id'))}</dc:identifier>"
        f"<version>{escape(field('version'))}</version>"
        f"<keywords>{escape(field('tags'))}</keywords>"
        "<lastModifiedBy>mp3wave scripts/lib/nupkg.py</lastModifiedBy></coreProperties>"
    )
    extensions = sorted({f.rsplit(".", 1)[1].lower() for f in files if "." in f.rsplit("/", 1)[-1]})
    bare = [f for f in files if "." not in f.rsplit("/", 1)[-1]]
    types = (
        '<?xml version="1.0" encoding="utf-8"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />'
        '<Default Extension="psmdcp" ContentType="application/vnd.openxmlformats-package.core-properties+xml" />'
        + "".join(f"<Default Extension={quoteattr(e)} ContentType={quoteattr(OCTET)} />" for e in extensions)
        + "".join(f"<Override PartName={quoteattr('/' + f)} ContentType={quoteattr(OCTET)} />" for f in bare)
        + "</Types>"
    )

    stamp = time.gmtime(max(int(epoch), 315532800))[:6]  # a zip holds no time before 1980

    def entry(name):
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        return info

    with zipfile.ZipFile(output, "w") as package:
        package.writestr(entry("_rels/.rels"), rels)
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                package.writestr(entry(name), f.read())
        package.writestr(entry(properties), core)
        package.writestr(entry("[Content_Types].xml"), types)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    main(*sys.argv[1:])

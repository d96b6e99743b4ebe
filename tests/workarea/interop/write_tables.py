"""Writes two tables with Debian's python3-dbf into the folder given: 'd3'
(dBase III with a .dbt memo) and 'fp' (FoxPro with a .fpt memo), each with
every field type, and prints what it wrote as 'table|recno|FIELD|value'
lines in the canonical form of dump_table.py. A missing module makes the
script fail (exit status 1), never skip.
"""
import datetime
import os
import sys

import dbf

from dump_table import canonical

LONG_MEMO = ''.join('line %d of a memo that spans blocks\r\n' % i for i in range(60))
ROWS = [
    dict(name='Alpha', qty=12.5, count=7, born=datetime.date(1999, 12, 31), ok=True, note='short memo'),
    dict(name='Beta with sp', qty=-3.25, count=-42, born=datetime.date(2024, 2, 29), ok=False, note=LONG_MEMO),
    dict(name='', qty=0, count=0, born=None, ok=False, note=''),
    dict(name='back\\slash', qty=99999.99, count=123456, born=datetime.date(1900, 1, 1), ok=True, note='x' * 511),
]
SPECS = {
    'd3': ('db3', 'name C(12); qty N(10,2); count N(6,0); born D; ok L; note M'),
    'fp': ('fp', 'name C(12); qty N(10,2); count N(6,0); rate F(12,4); born D; ok L; note M'),
}

folder = sys.argv[1]
for stem, (kind, spec) in SPECS.items():
    table = dbf.Table(os.path.join(folder, stem), spec, dbf_type=kind, codepage='cp1252')
    table.open(dbf.READ_WRITE)
    for recno, row in enumerate(ROWS, 1):
        values = dict(row)
        if 'rate' in spec:
            values['rate'] = recno * 1.0625
        table.append(values)
        for name in dbf.field_names(table):
            print('%s|%d|%s|%s' % (stem, recno, name.upper(), canonical(values[name])))
    table.close()

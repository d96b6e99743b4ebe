"""Prints every value of a table file as 'recno|FIELD|value' lines, read
with Debian's python3-dbfread ('dbfread') or python3-dbf ('dbf').

Values are written in one canonical form for the comparing test: strings
without trailing blanks, numbers with four decimals, dates as YYYYMMDD ('' when
empty), logicals T or F; backslash, CR and LF escaped. A missing module makes
the script fail (exit status 1), never skip.
"""
import datetime
import sys


def canonical(value):
    if value is None:
        return ''
    if isinstance(value, bool):
        return 'T' if value else 'F'
    if isinstance(value, (int, float)):
        return '%.4f' % value
    if isinstance(value, (datetime.date,)):
        return value.strftime('%Y%m%d')
    if isinstance(value, bytes):
        value = value.decode('latin-1')
    text = str(value).rstrip(' ')
    return text.replace('\\', '\\\\').replace('\r', '\\r').replace('\n', '\\n')


def dump_dbfread(path):
    import dbfread
    table = dbfread.DBF(path, encoding='latin-1', char_decode_errors='strict')
    for recno, record in enumerate(table, 1):
        for name, value in record.items():
            print('%d|%s|%s' % (recno, name, canonical(value)))


def dump_dbf(path):
    import dbf
    table = dbf.Table(path, codepage='cp1252')
    table.open(dbf.READ_ONLY)
    names = dbf.field_names(table)
    for recno, record in enumerate(table, 1):
        for name in names:
            value = record[name]
            if isinstance(value, dbf.Date):
                value = value._date if value else None
            elif isinstance(value, dbf.Logical):
                value = None if value is dbf.Unknown else bool(value)
            print('%d|%s|%s' % (recno, name.upper(), canonical(value)))
    table.close()


if __name__ == '__main__':
    {'dbfread': dump_dbfread, 'dbf': dump_dbf}[sys.argv[1]](sys.argv[2])

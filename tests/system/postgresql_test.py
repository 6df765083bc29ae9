#!/usr/bin/env python3
"""Databases of a PostgreSQL server: orders and finds compared with the server's own, connection texts,
values meant to do harm, servers that stop, die or keep silent, pages that are killed, many processes."""

import contextlib
import itertools
import os
import random
import shutil
import socket
import subprocess
import sys
import time
import urllib.parse

from harness import (PostgresServer, ProgramSite, Suite, expect, expect_in, make_certificates, page_of,
                     until)
from sqlite3_test import CROWD, compare_shops, random_script, walk_shop

suite = Suite("postgresql")

QUIET = '<VEXA VxOPEN_ERROR="nonfatal, nodisplay" VxQUERY_ERROR="nonfatal, nodisplay">'


def opened(server, table="", name="t", indexes=""):
    place = server.place + (f"#{table}" if table else "")
    return f'<VxOPEN NAME="{name}" TYPE="postgresql" DATABASE="{place}" INDEXES="{indexes}">'


def query(text, name="t"):
    return f'<VxQUERY NAME="{name}" QUERY="{text}">'


def tell(text, name="t"):
    """What a query came to: rows, the first value, the message."""
    return query(text, name) + "&[VxQUERY_Rows]/&[VxQUERY_Value]/&[VxQUERY_Error]\n"


def page(text, config="", environment=None):
    with ProgramSite(suite.build, config) as site:
        site.write("index.vx", QUIET + text)
        return page_of(site.start(**environment or {})).strip()


# Index, and the order that it is.
ORDERS = [("", "id, sub DESC"), ("i_real", "r ASC NULLS LAST"), ("i_down", "r DESC NULLS LAST, s NULLS FIRST"),
          ("i_icu", 's COLLATE "en-US-x-icu", d DESC'), ("i_upper", "upper(s) DESC, n"), ("i_bytes", 's COLLATE "C"'),
          ("i_three", "b DESC, n, s NULLS FIRST"), ("i_code", "code, single DESC"), ("i_time", "at DESC NULLS LAST")]
WALK = """<VxWHILE EXPR="t.d.EOF EQ 0">&[id].&[sub] <VxSKIP NAME="t" ROWS="{step}"></VxWHILE>|"""


@suite.case("pages go through rows in the server's own order, both ways")
def orders(server):
    chance = random.Random(seed := random.randrange(10**6))
    server.sql("""CREATE TABLE walked(id int, r float8, s text, n numeric, d date, b bool, code varchar(9)
        COLLATE "und-x-icu", single real, at timestamptz, sub text, PRIMARY KEY(id, sub));
        ALTER TABLE walked OWNER TO web""")
    for name, columns in ORDERS[1:]:
        server.sql(f"CREATE INDEX {name} ON walked ({columns})")
    values = {"r": ["NULL", "0.1", "'NaN'", "-0.0", "'Infinity'", "1e300", "random()", "random() * 1e20"],
              "s": ["NULL", "''", "'b'", "'B'", "'ba'", "'Ba '", "'\u00e4'", "'Z'", "E'c\\x01'", "md5(random()::text)"],
              "n": ["NULL", "1", "1.0", "-5.25", "'NaN'", "1e30 + random()::numeric"], "b": ["NULL", "true", "false"],
              "d": ["NULL", "'-infinity'", "'0044-03-15 BC'", "'2020-02-29'"], "code": ["NULL", "'a'", "'A'",
                                                                                        "'\u00e1'"],
              "single": ["NULL", "0.1", "random()", "1e-30"], "at": ["NULL", "now()", "'1890-01-01'", "'infinity'"]}
    rows = [f"({i // 2}, {', '.join(chance.choice(values[name]) for name in values)}, '{'xY'[i % 2]}')"
            for i in range(1100)]
    server.sql(f"INSERT INTO walked(id, {', '.join(values)}, sub) VALUES {', '.join(rows)}")
    for index, columns in ORDERS:
        ends = "id, sub" if index else "id, sub"
        order = f"{columns}, {ends}" if index else ends
        expected = server.sql(f"SELECT id || '.' || sub FROM walked ORDER BY {order}")
        down, up, there = page(opened(server, "walked",
                                      indexes=index) + WALK.format(step=1) + '<VxGO NAME="t" ROW="bottom">'
                               + WALK.format(step=-1) + '<VxGO NAME="t" ROW="top"><VxSKIP NAME="t" ROWS="700">'
                               + '&[id].&[sub] <VxSKIP NAME="t" ROWS="-1">&[id].&[sub] &[t.d.recno]').split("|")
        what = f"seed {seed}, by {order}"
        expect(what, down.split(), expected)
        expect(f"{what}, backwards", up.split(), expected[::-1])
        expect(f"{what}, a long way", there.split(), [expected[700], expected[699], "700"])


# What is looked for in which column, exactly or not, and the condition that the server gets of us.
FINDS = [("s", "b", 1, "s = 'b'"), ("s", "B", 0, "s LIKE 'B%'"), ("s", "a%", 0, "s LIKE 'a\\%%'"), ("s", "", 1,
                                                                                                    "s IS NULL"),
         ("s", "'; DROP TABLE found --", 1, "s LIKE '''%'"), ("s", "\u00e4", 0, "s LIKE '\u00e4%'"), ("n", "1.50", 0,
                                                                                                      "n = 1.5"),
         ("n", "+2", 1, "n = 2"), ("n", "abc", 0, "false"), ("f", "0.1", 1, "f = '0.1'"), ("i", "7.0", 1, "i = 7"),
         ("i", "7.5", 1, "false"), ("i", "99999999999999999999", 1, "false"), ("d", "20200229", 1, "d = '2020-02-29'"),
         ("d", "20190229", 1, "false"), ("at", "1577880000", 1, "at = '2020-01-01 12:00:00.5'"), ("ok", "T", 1, "ok"),
         ("u", "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11", 1, "u IS NOT NULL"), ("u", "x", 1, "false")]


@suite.case("finds meet what the server finds")
def finds(server):
    server.sql("""CREATE TABLE found(id serial PRIMARY KEY, s text, n numeric(8,2), f real, i int, d date, at timestamp,
        ok bool, u uuid); ALTER TABLE found OWNER TO web;
        INSERT INTO found(s) VALUES('ab'), ('a%b'), ('A'), ('B'), ('b'), ('Ba'), ('\u00e4h'), (NULL),
        ('''; DROP TABLE found --');
        INSERT INTO found(s, n, f, i, d, at, ok, u) VALUES('z', 1.5, 0.1, 7, '2020-02-29', '2020-01-01 12:00:00.5',
        true, 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'),
        ('y', 2, 0.2, 8, '2020-03-01', '2020-01-01 12:00:01', false, NULL)""")
    for column, value, exact, condition in FINDS:
        server.sql(f"DROP INDEX IF EXISTS way; CREATE INDEX way ON found ({column})")
        expected = server.sql(f"SELECT id FROM found WHERE {condition} ORDER BY {column}, id LIMIT 1")
        shown = page(opened(server, "found",
                            indexes="way") + f'<VxFIND NAME="t" VALUE="{value}" {"EXACT" if exact else ""}>'
                     + '<VxIF EXPR="t.d.EOF EQ 0">&[id]</VxIF>')
        expect(f"{column} {value!r} {exact}", shown.split(), expected)


@suite.case("connection texts say what they may, and secrets go to the setting's server alone")
def texts(server):
    tcp = f"host=127.0.0.1 port={server.port} dbname=shop"
    setting = f"{tcp} user=web password=geheim"
    # DATABASE, USER and PASSWORD, setting, what the page shows.
    failed = "Error opening database 't': "
    invalid, refused = failed + "The connection text is not valid", failed + "'{}' is not allowed in DATABASE"
    no_password = (f"{failed}connection to server at &quot;127.0.0.1&quot;, port {server.port} failed: "
                   "fe_sendauth: no password supplied")
    wrong = no_password.replace("fe_sendauth: no password supplied",
                                "FATAL:  password authentication failed for user &quot;web&quot;")
    uri = f"postgresql://web:geheim@127.0.0.1:{server.port}/shop"
    cases = [(server.place, "", "", "", "web"), (uri, "", "", "", "web"), ("", "", "", setting, "web"),
             (f"{tcp} user=web password=geheim", "", "falsch", "", wrong), (f"{uri}?application_name=x", "", "", "",
                                                                            "web"),
             (server.place, "admin", "", "", "admin"), ("", "admin", "geheim", setting, "admin"),
             ("user=admin", "", "", setting, "admin"), (f"{tcp} user=web", "", "", setting, no_password),
             ("hostaddr=127.0.0.1", "", "", setting, no_password), (f"port={server.port}", "", "", setting,
                                                                    no_password),
             ("dbname=postgres", "", "", setting, "web"), (f"{tcp} user=web password=geheim", "", "", "user=x", "web"),
             (f"host=127.0.0.1,127.0.0.1 port=1,{server.port} user=web password=geheim dbname=shop", "", "", "", "web"),
             ("", "", "", "=", failed + "The setting 'postgresql' is not a valid connection text"),
             ("a secret", "", "", "", invalid), ("secret=1", "", "", "", invalid), (uri.replace("geheim", "geh/eim"),
                                                                                    "", "",
             "", invalid), (uri.replace("geheim", "geh@eim"), "", "", "", invalid), ("host=a,b port=1,2,3", "", "",
                                                                                     "", invalid),
             (server.place + " sslmode=bogus", "", "", "", f"{failed}invalid sslmode value: &quot;bogus&quot;"),
             ("host=no.such.host.invalid", "", "", "", f"{failed}The host name 'no.such.host.invalid' was not found"),
             (server.place, "", "", "host=/nowhere passfile=/dev/null/x sslkey=/x", "web")]
    cases += [(f"{server.place} {key}=/etc/passwd", "", "", "", refused.format(key)) for key in (
        "passfile", "service", "sslkey", "sslcert", "sslrootcert", "sslcrl", "sslpassword", "krbsrvname",
        "replication")]
    for place, user, password, config, expected in cases:
        shown = page(f'<VxOPEN NAME="t" TYPE="postgresql" DATABASE="{place}" USER="{user}" PASSWORD="{password}">'
                     '&[VxOPEN_Error]<VxIF EXPR="VxOPEN_Error EQ \'\'">'
                     f'{query("SELECT current_user")}&[VxQUERY_Value]</VxIF>',
                     f"postgresql={config}" if config else "",
                     {"PGHOST": "/nowhere", "PGUSER": "nobody", "PGPASSWORD": "geheim", "PGSERVICE": "none",
                      "PGTZ": "none",
                      "PGOPTIONS": "-c none=1", "PGSSLMODE": "none", "PGPASSFILE": f"{server.directory}/pgpass"})
        expect(f"{place!r} {user!r} {password!r} {config!r}", shown, expected)
    shown = page('<VxOPEN NAME="t" TYPE="postgresql" DATABASE="host=localhost">&[VxOPEN_Error]', "dnslookup=off")
    expect("without look-ups", shown, failed + "Host names are not looked up on this site")
    shown = page(opened(server) + tell("SHOW application_name") + tell("SHOW client_encoding") + tell("SHOW TimeZone")
                 + query("SET DateStyle=German") + query("SET client_encoding=LATIN1")
                 + tell("SELECT 'ä'::text || DATE '2020-01-02'"))
    expect("session", shown.split(), ["1/vexa/", "1/UTF8/", "1/UTC/", "1/\u00c3\u00a42020-01-02/"])


@suite.case("encryption is what the text says, and a missing library is told")
def encryption(server):
    make_certificates(server.directory)
    for name in ("good", "ca"):
        for path in server.directory.glob(f"{name}.*"):
            path.chmod(0o600 if path.suffix == ".key" else 0o644)
            if server.user:
                shutil.chown(path, "postgres", "postgres")
    for name, value in (("ssl", "on"), ("ssl_cert_file", "good.pem"), ("ssl_key_file", "good.key")):
        server.sql(f"ALTER SYSTEM SET {name} = '{'' if name == 'ssl' else f'{server.directory}/'}{value}'")
    server.stop()
    server.start()
    tcp = f"host=127.0.0.1 port={server.port} user=web password=geheim dbname=shop"
    asked = query("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()") + "&[VxQUERY_Value]"
    for mode, authority, expected in (("disable", "ca", "0"), ("prefer", "", "1"), ("verify-full", "ca", "1"),
                                      ("verify-full", "other", "certificate verify failed"),
                                      ("verify-full", "", "certificate verify failed"),
                                      ("verify-ca", "", "root certificate file")):
        shown = page(f'<VxOPEN NAME="t" TYPE="postgresql" DATABASE="{tcp} sslmode={mode}">&[VxOPEN_Error]{asked}',
                     f"cafile={server.directory}/{authority}.pem" if authority else "")
        (expect if len(expected) == 1 else expect_in)(f"{mode} {authority}", shown, expected)
    server.sql("ALTER SYSTEM RESET ALL")
    (server.directory / "libpq.so.5").write_bytes(b"none")
    with ProgramSite(suite.build) as site:
        site.write("index.vx", QUIET + opened(server) + "&[VxOPEN_Error]")
        shown = page_of(site.start(LD_LIBRARY_PATH=str(server.directory)))
    expect("library", shown.strip(), "Databases of type 'postgresql' need libpq.so.5, which is not installed")


HARM = ["'", "\\", "\\'", "'; DROP TABLE harmed; --", ":x", "$1", "%", "$$", "E'\\''", '"', "/*", "?", "\u00e9\u4e2d",
        "x" * 9000]
NAMES = ["t'", 't"', 't"; DROP TABLE harmed; --', "a.b", 'q"."u', ":x $1", "\u00e9"]


@suite.case("values and names are never anything but data")
def injection(server):
    server.sql("CREATE TABLE harmed(id serial PRIMARY KEY, v text); CREATE INDEX by_v ON harmed(v);"
               "ALTER TABLE harmed OWNER TO web")
    with ProgramSite(suite.build) as site:
        site.write("index.vx", QUIET + '<VEXA VxADD_ERROR="nonfatal, nodisplay" VxFIND_ERROR="nonfatal, nodisplay">'
                   + opened(server, "harmed", indexes="by_v") + "<VxLET v=g.x><VxADD NAME=\"t\">&[VxADD_Error]\n"
                   + tell("INSERT INTO harmed(v) VALUES(:g.x)")
                   + tell("SELECT count(*) FROM harmed WHERE v = :g.x -- ':g.x\n") + '<VxFIND NAME="t" VALUE=g.x EXACT>'
                   + '<VxIF EXPR="t.d.v EQ g.x">&[id]</VxIF>&[VxFIND_Error]\n<VxFIND NAME="t" VALUE=g.x>&[id]')
        for number, value in enumerate(HARM):
            shown = site.page(query="x=" + urllib.parse.quote(value))
            first = str(2 * number + 1)
            expect(repr(value), shown.split(), ["1//", "1/2/", first, first])
        zero = "A text for a database of type 'postgresql' holds a byte 0"
        for value, message in (("a%00b", zero), ("%ff", "invalid byte sequence for encoding &quot;UTF8&quot;: 0xff")):
            shown = site.page(query="x=" + value).strip().split("\n")
            expect(value, shown[:3], [message, f"//{message}", f"//{message}"])
            expect_in(value, shown[3], message)
    for name in NAMES:
        quoted = name.replace('"', '""')
        server.sql(f'CREATE TABLE "{quoted}"("{quoted}" text PRIMARY KEY); ALTER TABLE "{quoted}" OWNER TO web;'
                   f'CREATE INDEX "{quoted} i" ON "{quoted}"("{quoted}")')
        shown = page(opened(server, name.replace('"', "&quot;"), indexes=name.replace('"', "&quot;") + " i")
                     + '<VxFIND NAME="t" VALUE="k">' + "&[t.d.EOF]")
        expect(name, shown, "1")
    server.sql(f'CREATE TABLE {"n" * 63}(id int PRIMARY KEY)')
    expect("a name that is too long", page(opened(server, "n" * 64) + "&[VxOPEN_Error]"),
           f"Table '{'n' * 64}' does not exist")
    expect("tables", len(server.sql("SELECT 1 FROM harmed")), 2 * len(HARM))


@suite.case("columns of every kind read and are written as what they are")
def kinds(server):
    server.sql("""SET role web; CREATE DOMAIN amount AS numeric(9,3); CREATE TABLE kinds(id int GENERATED ALWAYS AS
        IDENTITY PRIMARY KEY, i bigint, r float8, f real, n amount, d date, t timestamp, z timestamptz, b boolean,
        x bytea,
        u uuid,
        v varchar(5), c char(4), j jsonb, g int GENERATED ALWAYS AS (id * 2) STORED, k text DEFAULT 'dflt',
        "Ca""mel" text,
        born date, born_raw text); INSERT INTO kinds VALUES(DEFAULT, 9007199254740993, 1e21, 0.1, 7, '2000-02-29',
        '2000-01-01 01:00:00.9', '2000-01-01 01:00+01', true, '\\x00ff41', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 'x',
        'ab', '{"a": 1}', DEFAULT, DEFAULT, 'C', '2020-02-02', 'raw');
        INSERT INTO kinds(r, n, d, t, k) VALUES('NaN', 'NaN', 'infinity', '-infinity', 'd');
        CREATE FUNCTION later() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN UPDATE kinds SET k = 'later' WHERE
        id = new.id AND k <> 'later'; RETURN NULL; END $$;
        CREATE TRIGGER later AFTER UPDATE ON kinds FOR EACH ROW EXECUTE FUNCTION later()""")
    shown = page(opened(server, "kinds") + """<VxWHILE EXPR="t.d.EOF EQ 0">&[id]|&[i]|&[r]|&[f]|&[n]|&[d]|&[d_raw]
|&[t]|&[t_raw]|&[z]|&[z_raw]|&[b]|<VxLET h=vexa_hex(x)>&[h]|&[u]|&[v]|&[c]|&[j]|&[g]
|&[k]|&[ca"mel]|&[born_raw]|&[i_null]&[totrec]
<VxSKIP></VxWHILE><VxGO ROW="1"><VxLET t.d.t='86399'><VxLET t.d.z='86399'><VxLET t.d.d='951782400'><VxLET r='-.5'><VxLET
 i='1.9'><VxLET n='.12345'><VxLET u=''><VxLET b=0><VxLET x='abc'><VxLET v_null=1><VxUPDATE>&[t_raw]|&[z_raw]
|&[d_raw]|&[r]|&[i]|&[n]|&[u_null]&[v_null]|&[b]|&[x]|&[k]<VxADD>
|&[id]|&[g]|&[k]<VxDELETE>|&[deleted]&[id]<VxSKIP>&[EOF]""")
    expect("kinds", shown.replace("\r", "").replace("\n|", "|").split("\n"), [
        "1|9007199254740993|1000000000000000000000|0.1|7.000|951782400|20000229|946688400|2000-01-01 01:00:00.9|"
        "946684800|2000-01-01 00:00:00+00|T|00ff41|a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11|x|ab  |"
        "{\"a\": 1}|2|dflt|C|raw|02",
        "2||NaN||NaN|infinity|infinity|-infinity|-infinity|||||||||4|d|||12",
        "1970-01-01 23:59:59|1970-01-01 23:59:59+00|20000229|-0.5|1|0.123|11|F|abc|later|3|6|dflt|131"])
    server.sql("SET role web; CREATE TABLE sizes AS SELECT -1 AS id, 0::numeric(2,5) AS v, 0::numeric(3,-2) AS w;"
               "ALTER TABLE sizes ADD PRIMARY KEY(id)")
    expect("digits where a type has none", page(
        opened(server, "sizes") + """<VxLET v='.00012'><VxLET w='12345'><VxUPDATE>&[recno] &[v] &[w]
<VEXA VxLET_ERROR="nonfatal, nodisplay"><VxLET w='123456'>&[w]""").split(), ["-1", "0.00012", "12300", "12300"])


@suite.case("random operations show the same page as on table files")
def same_pages(server):
    for number in range(10):
        chance = random.Random(seed := random.randrange(10**6))
        script = random_script(chance, 200)
        pages = [page(f"""<VxCREATE NAME="t" TYPE="{kind}" DATABASE="{place}" FIELDS="name CHAR(20), price NUMBER(8.2),
 born DATE, ok BOOL, notes MEMO"><VxMAKEINDEX INDEXFILE="by_name.vxx" EXPR="name" FLAGS="string"><VxMAKEINDEX
 INDEXFILE="by_price.vxx" EXPR="price"><VxFILTER FILTER="NOT deleted">{script}""").split("\n")
                 for kind, place in (("xbase3", "t.dbf"), ("postgresql", f"{server.place}#random{number}"))]
        server.sql(f"DROP TABLE random{number}")
        for line, (table_line, sql_line) in enumerate(itertools.zip_longest(*pages)):
            expect(f"seed {seed}, line {line}, {script.splitlines()[line]}", sql_line, table_line)


@suite.case("ten thousand rows are the same pages in two orders on every type")
def many_pages(server):
    fill = """<VxWHILE EXPR="i LT 10000"><VxLET i=i + 1><VxLET n=i * 7919 MOD 10007><VxLET
 t.d.name='n' $ (n * 31 MOD 10007)><VxLET t.d.price=n / 100><VxADD></VxWHILE>"""
    walk = """<VxPRIMARY NAME="t" INDEX="by_{0}.vxx"><VxGO ROW="{1}"><VxLET n=0><VxWHILE EXPR="EOF EQ 0"><VxLET
 n=n + 1><VxIF EXPR="n MOD 1000 EQ 5">&[name] &[price] </VxIF><VxSKIP ROWS="{2}"></VxWHILE>&[n]\n"""
    walks = "".join(walk.format(*way) for way in (("name", "top", 1), ("name", "bottom", -1), ("price", "top", 1),
                                                  ("price", "bottom", -1)))
    begin, commit = query("BEGIN"), query("COMMIT")
    pages = [page(f"""<VxCREATE NAME="t" TYPE="{kind}" DATABASE="{place}" FIELDS="name CHAR(9), price NUMBER(8.2)">
<VxMAKEINDEX INDEXFILE="by_name.vxx" EXPR="name" FLAGS="string"><VxMAKEINDEX INDEXFILE="by_price.vxx" EXPR="price">"""
                  + (begin + fill + commit if kind != "xbase3" else fill) + walks, "globaltimeout=300")
             for kind, place in (("xbase3", "t.dbf"), ("sqlite3", "t.db#t"), ("postgresql", server.place + "#ten"))]
    expect("rows", pages[0].split("\n")[0].split()[-1], "10000")
    expect("sqlite3", pages[1], pages[0])
    expect("postgresql", pages[2], pages[0])


@suite.case("the shop is the same as on table files, and keeps its secrets in the configuration")
def shop(server):
    config = f"postgresql=host={server.directory} port={server.port} user=web dbname=shop"
    server.sql("CREATE TABLE products(x int)")  # What a set-up left that somebody interrupted.
    server.sql("ALTER TABLE products OWNER TO web")
    compare_shops(walk_shop(suite.build, "postgresql", "#products", "#orders", config),
                  walk_shop(suite.build, "xbase3"))


@suite.case("a crowd that adds, updates and pages loses nothing and sees no error")
def crowd(server):
    server.sql("CREATE TABLE t(id serial PRIMARY KEY, who text UNIQUE, v int); INSERT INTO t(who, v) VALUES('', 0);"
               "ALTER TABLE t OWNER TO web")
    with ProgramSite(suite.build, "globaltimeout=120") as site:
        site.write("index.vx", CROWD.replace("sqlite3", "postgresql").replace("c.db", server.place))
        end, rounds = time.monotonic() + float(os.environ.get("VEXA_CROWD_SECONDS", "2")), 0
        while rounds == 0 or time.monotonic() < end:
            for process in [site.start(query=f"me={rounds}x{i}&u={i % 2}&i=0&last=0") for i in range(16)]:
                expect("page", page_of(process).strip(), "done")
            rounds += 1
    expect("rows and updates", server.sql("SELECT count(*), max(v) FROM t"), [f"{rounds * 192 + 1}|{rounds * 192}"])


@suite.case("results are kept by the server, as they were, and take no memory of ours")
def results(server):
    server.sql("CREATE TABLE many AS SELECT g AS id, repeat('x', 100) AS v FROM generate_series(1, 60000) g;"
               "ALTER TABLE many ADD PRIMARY KEY(id); ALTER TABLE many OWNER TO web; CREATE SEQUENCE many_seq;"
               "ALTER SEQUENCE many_seq OWNER TO web")
    sizes = []
    for rows in (600, 60000):
        with ProgramSite(suite.build) as site:
            site.write("index.vx", opened(server,
                                          "many") + f"""<VxOPENVIEW NAME="t" VIEW="w" QUERY="SELECT * FROM many ORDER BY
 id LIMIT {rows}; -- all"><VxWHILE EXPR="w.d.EOF EQ 0"><VxLET n=n + w.d.id><VxSKIP NAME="t"
 VIEW="w"></VxWHILE>&[n] &[w.d.totrec]
<VxLET n=0><VxFILTER NAME="t" FILTER="t.d.id LE {rows}"><VxGO NAME="t" VIEW="t" ROW="top"><VxWHILE
 EXPR="t.d.id LT {rows}"><VxLET n=n + 1><VxSKIP NAME="t" VIEW="t"></VxWHILE>&[n]"""
                       + query(f"SELECT * FROM many LIMIT {rows}"))
            # Sanitizers keep what was freed for a while.
            process = site.start(ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0")
            shown = process.stdout.read().decode().split("\r\n\r\n")[1].split()
            _, _, usage = os.wait4(process.pid, 0)
            process.returncode = 0
            sizes.append(usage.ru_maxrss)
            expect(f"{rows} rows", shown, [str(rows * (rows + 1) // 2), str(rows), str(rows - 1)])
    assert sizes[1] - sizes[0] < 4096, sizes  # KiB
    refused = "View '{}' must read only"
    text = "".join(f'<VxOPENVIEW NAME="t" VIEW="v{i}" QUERY="{what}">&[VxOPENVIEW_Error]\n' for i, what in enumerate((
        "DELETE FROM many", "WITH d AS (DELETE FROM many RETURNING *) SELECT * FROM d", "SELECT * FROM many FOR UPDATE",
        "SELECT nextval('many_seq')", "SELECT 1; SELECT 2", "SELECT 1) SELECT 2 --", "(VALUES(1))", "SELECT 1/0")))
    shown = page('<VEXA VxOPENVIEW_ERROR="nonfatal, nodisplay">' + opened(server) + text
                 + query("BEGIN")
                 + '<VxOPENVIEW NAME="t" VIEW="r" QUERY="SELECT random() AS r, id FROM many LIMIT 400">'
                 + query("DELETE FROM many WHERE id < 100") + "&[r]\n" + '<VxGO NAME="t" VIEW="r" ROW="bottom">'
                 + '<VxGO NAME="t" VIEW="r" ROW="top">&[r]\n'
                 + query("COMMIT") + '<VxSKIP NAME="t" VIEW="r" ROWS="0">&[r]\n'
                 + query("BEGIN") + '<VxOPENVIEW NAME="t" VIEW="s" QUERY="SELECT 1 AS one">'
                 + query("ROLLBACK AND CHAIN") + query("SELEC") + query("ROLLBACK AND NO CHAIN")
                 + "[&[s.d.one]]" + tell("SELECT 8")).split("\n")
    expect("refused", shown[:8], [*(refused.format(f"v{i}") for i in range(4)), "More than one statement",
                                  "syntax error at or near &quot;)&quot;", "", "division by zero"])
    expect("as it was", shown[9:11], [shown[8]] * 2)
    expect("rolled back", shown[11], "[]1/8/")


GATE = 42  # the lock by which a test holds a page up
HELD = f"SELECT 1 FROM pg_advisory_xact_lock_shared({GATE})"
# What a page does before and behind what happens to it.
BEFORE = "INSERT INTO lost(v) VALUES('half')"


@contextlib.contextmanager
def held_page(server, site, text):
    """A page that has come to HELD, and waits there."""
    site.write("index.vx", text)
    keeper = subprocess.Popen([server.programs / "psql", "-X", "-h", server.directory, "-p", str(server.port), "-U",
                               "admin",
                               "shop"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    keeper.stdin.write(f"SELECT pg_advisory_lock({GATE});\n".encode())
    keeper.stdin.flush()
    until(lambda: server.sql("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND granted"))
    process = site.start()
    until(lambda: server.sql("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"))
    try:
        yield process
    finally:
        keeper.stdin.close()
        keeper.wait()


def sessions(server):
    return server.sql("SELECT pid FROM pg_stat_activity WHERE application_name = 'vexa'")


@suite.case("a server that goes leaves a clear error and nothing half done, and no second connection")
def lost_servers(server):
    server.sql("CREATE TABLE lost(v text); ALTER TABLE lost OWNER TO web")
    text = (QUIET + opened(server) + query("BEGIN") + query(BEFORE) + tell(HELD) + tell(BEFORE) + tell("COMMIT")
            + query("ROLLBACK") + tell(BEFORE) + '<VxCLOSE NAME="t">' + opened(server, name="u") + "&[VxOPEN_Error]")
    gone = "terminating connection due to administrator command"
    with ProgramSite(suite.build) as site:
        for way, message in (("terminated", gone), ("fast", gone), ("immediate",
                                                                    "server closed the connection unexpectedly")):
            with held_page(server, site, text) as process:
                if way == "terminated":
                    server.sql(f"SELECT pg_terminate_backend({sessions(server)[0]})")
                else:
                    server.stop(way)
            shown = page_of(process).strip().split("\n")
            expect_in(way, shown[0], message)
            expect(f"{way}, what follows", [line.partition("/")[2] for line in shown[1:4]],
                   ["/The transaction has failed", "/The transaction has failed", shown[0].partition("/")[2]])
            if way != "terminated":
                expect_in(f"{way}, opening anew", shown[4], "failed: ")
                server.start()
            expect(way, server.sql("SELECT v FROM lost"), [])


@suite.case("nothing outlasts a page's time, on the server either")
def time_limits(server):
    server.sql("CREATE TABLE IF NOT EXISTS lost(v text); ALTER TABLE lost OWNER TO web")
    silent = socket.create_server(("127.0.0.1", 0))
    port = silent.getsockname()[1]
    with ProgramSite(suite.build, "globaltimeout=4") as site:
        for what in (query("BEGIN") + query(BEFORE) + tell(HELD), query("SET statement_timeout = 0") + tell(HELD)):
            with held_page(server, site, opened(server) + what) as process:
                expect_in(what, page_of(process), "Runtime Error: Timed out")
                until(lambda: not sessions(server), "the session stays", 5)
        site.write("index.vx", f'<VxOPEN NAME="t" TYPE="postgresql" DATABASE="host=127.0.0.1 port={port}">')
        expect_in("a silent server", site.page(), "Error opening database 't': Timed out")
    with ProgramSite(suite.build, "globaltimeout=60") as site:
        place = (f"host=127.0.0.1,127.0.0.1 port={port},{server.port} user=web password=geheim dbname=shop "
                 "connect_timeout=1")
        site.write("index.vx", f'<VxOPEN NAME="t" TYPE="postgresql" DATABASE="{place}">' + tell("SELECT 1"))
        expect("the other server", site.page().strip(), "1/1/")
        # A page that is killed while the server works for it.
        killed = opened(server) + query("DISCARD ALL") + query("BEGIN") + query(BEFORE) + tell(HELD)
        with held_page(server, site, killed) as process:
            process.kill()
            process.communicate()
            until(lambda: not sessions(server), "the session stays", 5)
    expect("half done", server.sql("SELECT v FROM lost"), [])


@suite.case("pages read on a standby, and a list of hosts finds the server that takes changes")
def standbys(server):
    server.sql("CREATE TABLE copied AS SELECT 7 AS id; ALTER TABLE copied ADD PRIMARY KEY(id), OWNER TO web")
    data, port = server.directory / "standby", server.port + 1  # The number of a socket in the directory alone.
    def run(program, *rest):
        subprocess.run([server.programs / program, "-D", data, *rest], **server.user, check=True, capture_output=True)
    run("pg_basebackup", "-R", "-c", "fast", "-h", server.directory, "-p", str(server.port), "-U", "admin")
    run("pg_ctl", "-w", "-l", data / "log", "-o", f"-p {port} -c listen_addresses=", "start")
    both = f"host={server.directory},{server.directory} port={port},{server.port} user=web dbname=shop"
    try:
        shown = page("".join(
            f'<VxOPEN NAME="{name}" TYPE="postgresql" DATABASE="{both} target_session_attrs={wanted}#copied">'
            + tell("UPDATE copied SET id = 8", name) for name, wanted in (("s", "standby"), ("p", "primary")))
            + '<VxOPENVIEW NAME="s" VIEW="v" QUERY="SELECT count(*) AS n FROM copied">&[v.d.n]')
    finally:
        run("pg_ctl", "-m", "immediate", "stop")
    expect("pages", shown, "//cannot execute UPDATE in a read-only transaction\n1//\n1")


if __name__ == "__main__":
    sys.exit(suite.main(lambda build: PostgresServer()))

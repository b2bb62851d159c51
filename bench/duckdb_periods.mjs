// The program's --periods figures worked out by DuckDB from the same file:
// read_csv, the last value of each calendar month in date order, and lag.
//     node bench/duckdb_periods.mjs IN.csv OUT.csv   (NODE_PATH: where @duckdb/node-api is)
import { createRequire } from "node:module";
import { writeFileSync } from "node:fs";

const require = createRequire(process.env.NODE_PATH ? `${process.env.NODE_PATH}/` : import.meta.url);
const { DuckDBInstance } = require("@duckdb/node-api");

const [input, output] = process.argv.slice(2);
const instance = await DuckDBInstance.create(":memory:");
const connection = await instance.connect();
const quoted = input.replaceAll("'", "''");
// A month's figure: its last value against the last of the month before, or
// its own first value for the first month. (Rows of equal dates would need
// their file order, which DuckDB's parallel read does not keep: the bench
// files have none.)
const reader = await connection.runAndReadAll(`
    WITH months AS (
        SELECT strftime(date, '%Y-%m') AS period, arg_max(value, date) AS last, arg_min(value, date) AS first
        FROM read_csv('${quoted}', header = true, columns = {'date': 'TIMESTAMP', 'value': 'DOUBLE'})
        GROUP BY period)
    SELECT period, last, (last / coalesce(lag(last) OVER (ORDER BY period), first) - 1.0) * 100.0 AS change
    FROM months ORDER BY period`);
const lines = ["period,value,change"];
for (const [period, last, change] of reader.getRows()) {
    lines.push(`${period},${last},${change}`);
}
writeFileSync(output, lines.join("\n") + "\n");

-- SPDX-License-Identifier: MIT
-- The statements of one sign-in, without its hashing: the shared throttle's
-- two transactions (begin and finish) and the three look-ups.
\set n random(1, 300000)
\set c random(1, 100000)
BEGIN;
SET LOCAL synchronous_commit = off;
INSERT INTO sign_in_accounts (account_key) VALUES (md5('a' || :n)) ON CONFLICT DO NOTHING;
SELECT failures, in_flight, in_flight_since, last_failure, next_try, extract(epoch FROM clock_timestamp()) FROM sign_in_accounts WHERE account_key = md5('a' || :n) FOR UPDATE;
INSERT INTO sign_in_addresses (client_key) VALUES (md5('c' || :c)) ON CONFLICT DO NOTHING;
SELECT full_at FROM sign_in_addresses WHERE client_key = md5('c' || :c) FOR UPDATE;
UPDATE sign_in_addresses SET full_at = extract(epoch FROM clock_timestamp()) + 36 WHERE client_key = md5('c' || :c);
UPDATE sign_in_accounts SET failures = 0, in_flight = 1, in_flight_since = 0, last_failure = 0, next_try = 0 WHERE account_key = md5('a' || :n);
COMMIT;
SELECT id, password_hash FROM accounts WHERE email_key = 'b' || :n || '@example.org';
SELECT password_hash FROM displaced_accounts WHERE email_key = 'b' || :n || '@example.org' ORDER BY id;
SELECT coalesce(max(n), 0) FROM (SELECT count(*) AS n FROM displaced_accounts GROUP BY email_key) AS counts;
BEGIN;
SET LOCAL synchronous_commit = off;
INSERT INTO sign_in_accounts (account_key) VALUES (md5('a' || :n)) ON CONFLICT DO NOTHING;
SELECT failures, in_flight, in_flight_since, last_failure, next_try, extract(epoch FROM clock_timestamp()) FROM sign_in_accounts WHERE account_key = md5('a' || :n) FOR UPDATE;
INSERT INTO sign_in_addresses (client_key) VALUES (md5('c' || :c)) ON CONFLICT DO NOTHING;
SELECT full_at FROM sign_in_addresses WHERE client_key = md5('c' || :c) FOR UPDATE;
UPDATE sign_in_addresses SET full_at = extract(epoch FROM clock_timestamp()) WHERE client_key = md5('c' || :c);
DELETE FROM sign_in_accounts WHERE account_key = md5('a' || :n);
COMMIT;

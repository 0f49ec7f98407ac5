-- SPDX-License-Identifier: MIT
-- One sign-up as the server makes it: a synchronous insert into accounts.
\set n random(1, 2000000000)
INSERT INTO accounts (name, email, email_key, password_hash, look_key, capitals_look_key) VALUES ('Bench', 'b' || :n || '.' || :client_id || '@example.org', 'b' || :n || '.' || :client_id || '@example.org', '$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHRzb21lc2FsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g', 'b' || :n || '.' || :client_id || '@exarnple.org', 'B' || :n || '.' || :client_id || '@EXAMPLE.ORG') ON CONFLICT (email_key) DO NOTHING;

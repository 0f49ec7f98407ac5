// SPDX-License-Identifier: MIT
// Sends each form of the account page to the account server's API as JSON
// and shows its answer beside the form. No cookies and no session: every
// request carries its own credentials, and a reset link's token, which stays
// in the address's fragment so that no log or Referer sees it, goes only into
// the body of the request that uses it.
"use strict";

(function () {
    const texts = document.body.dataset;
    const tokenPattern = /^[A-Za-z0-9_-]{43}$/;

    function resetToken() {
        return location.hash.slice(1);
    }

    // The fields of each form, as the API names them.
    const bodies = {
        "change-form": (form) => ({
            email: form.elements["email"].value,
            password: form.elements["password"].value,
            new_password: form.elements["new-password"].value,
        }),
        "forgot-form": (form) => ({ email: form.elements["email"].value }),
        "reset-form": (form) => ({
            token: resetToken(),
            new_password: form.elements["new-password"].value,
        }),
        "delete-form": (form) => ({
            email: form.elements["email"].value,
            password: form.elements["password"].value,
        }),
    };

    function show(form, text, refused) {
        const status = form.querySelector(".status");
        status.textContent = text;
        status.classList.toggle("refused", refused);
        status.classList.toggle("done", !refused);
    }

    function fill(template, status) {
        return template.replace("{host}", location.host).replace("{status}", String(status));
    }

    async function send(form) {
        const again = form.elements["new-password-again"];
        if (again && again.value !== form.elements["new-password"].value) {
            show(form, texts.passwordsDiffer, true);
            again.focus();
            return;
        }
        const button = form.querySelector("button");
        // A disabled button loses the focus; it gets it back once enabled.
        const buttonHadFocus = document.activeElement === button;
        button.disabled = true;
        show(form, "", false);
        try {
            let answer;
            try {
                answer = await fetch(form.dataset.path, {
                    method: "POST",
                    headers: { "Content-Type": "application/json" },
                    body: JSON.stringify(bodies[form.id](form)),
                    credentials: "omit",
                    cache: "no-store",
                    referrerPolicy: "no-referrer",
                });
            } catch (error) {
                show(form, fill(texts.unreachable, 0), true);
                return;
            }
            let message = null;
            try {
                const body = await answer.json();
                if (typeof body.message === "string")
                    message = body.message;
            } catch (error) {
                // Not the server's JSON: said below.
            }
            if (message === null) {
                show(form, fill(texts.notUnderstood, answer.status), true);
                return;
            }
            show(form, message, !answer.ok);
            if (answer.ok) {
                for (const field of form.querySelectorAll("input[type=password]"))
                    field.value = "";
                for (const box of form.querySelectorAll("input[type=checkbox]"))
                    box.checked = false;
            }
        } finally {
            button.disabled = false;
            if (buttonHadFocus && document.activeElement === document.body)
                button.focus();
        }
    }

    for (const id of Object.keys(bodies)) {
        const form = document.getElementById(id);
        if (!form)
            continue;
        form.addEventListener("submit", (event) => {
            event.preventDefault();
            send(form);
        });
    }

    const resetForm = document.getElementById("reset-form");
    if (resetForm && !tokenPattern.test(resetToken()))
        show(resetForm, texts.linkInvalid, true);
})();

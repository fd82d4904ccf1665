const text = document.body ? document.body.innerText.toLocaleLowerCase() : '';
const needle = query.toLocaleLowerCase();
let count = 0;
for (let i = text.indexOf(needle); i !== -1; i = text.indexOf(needle, i + needle.length)) {
  count++;
}
getSelection().removeAllRanges();
return count;
